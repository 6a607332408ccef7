// What one login does to the database, with nothing else: connect, a prepared select of one
// user, fetch, close; as many threads as connections, for a fixed time. The yardstick of the
// login benchmark.
//   ow_bare_login HOST:PORT USER PASSWORD DATABASE USER_NAME THREADS SECONDS
// Prints "rps=... p50_ms=... p99_ms=... errors=...".
#include "../lib/BareLoop.h"

namespace {

using namespace ow::bench;

bool LoginOnce(const TDbServer& AServer, const std::string& AUserName)
{
    MYSQL* handle = Connect(AServer);
    if (!handle)
        return false;
    MYSQL_STMT* statement = mysql_stmt_init(handle);
    static const char sql[] = "SELECT * FROM users WHERE USER_NAME = ?";
    unsigned long length = 0;
    MYSQL_BIND parameter = TextParameter(AUserName, length);
    TTextColumns row;
    const bool ok = PrepareAndExecute(statement, sql, {&parameter, 1}) && mysql_stmt_store_result(statement) == 0 &&
                    row.Bind(statement) && row.Fetch() == 1;
    Close(statement, handle);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD DATABASE USER_NAME THREADS SECONDS\n", argv[0]);
        return 2;
    }
    const TDbServer server = DbServerOf(argv + 1);
    const std::string userName = argv[5];
    mysql_library_init(0, nullptr, nullptr);
    const TLoopStats stats = Loop(std::max(1, std::atoi(argv[6])), std::atof(argv[7]),
                                  [&](std::minstd_rand&) { return LoginOnce(server, userName); });
    Print(stats);
    std::printf("\n");
    mysql_library_end();
    return stats.Errors == 0 ? 0 : 1;
}
