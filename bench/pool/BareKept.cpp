// What the pooled program at best could do: each thread keeps its own connection and its
// prepared statement for the whole run, and runs one operation's database work after the other.
// The yardstick of the pool benchmark (run, beside this file).
//   ow_bare_kept HOST:PORT USER PASSWORD DATABASE login USER_NAME THREADS SECONDS
//   ow_bare_kept HOST:PORT USER PASSWORD DATABASE select PROJECT_ID THREADS SECONDS
//   ow_bare_kept HOST:PORT USER PASSWORD DATABASE update ID_PREFIX:ROWS THREADS SECONDS
// Prints "rps=... p50_ms=... p99_ms=... errors=...".
#include "../lib/BareLoop.h"

#include <cstring>
#include <memory>

namespace {

using namespace ow::bench;

const char* const LoginSql = "SELECT * FROM users WHERE USER_NAME = ?";
const char* const SelectSql = "SELECT * FROM task_items WHERE PROJECT_ID = ? ORDER BY TASK_ID, TASK_ITEM_ID";
const char* const UpdateSql =
    "UPDATE task_items SET APPLICATION = ?, APP_VERSION = ?, TASK_DATE = ?, REPORTED_BY = ?, ASSIGNED_TO = ?, "
    "STATUS = ?, STATUS_DATE = ?, FIXED_VERSION = ?, FORM_SECTION = ?, ISSUE = ?, NOTES = ? WHERE TASK_ITEM_ID = ?";

// One thread's connection and statement, opened at its first run and kept.
struct TKept {
    MYSQL* Handle = nullptr;
    MYSQL_STMT* Statement = nullptr;
    ~TKept()
    {
        if (Handle)
            Close(Statement, Handle);
    }
    bool Open(const TDbServer& AServer, const char* ASql)
    {
        if (Statement)
            return true;
        if (!Handle && !(Handle = Connect(AServer)))
            return false;
        Statement = mysql_stmt_init(Handle);
        if (Statement && mysql_stmt_prepare(Statement, ASql, std::strlen(ASql)) == 0)
            return true;
        Close(Statement, Handle);
        Handle = nullptr;
        Statement = nullptr;
        return false;
    }
};

bool Read(TKept& AKept, MYSQL_BIND* AParameters, bool AStore)
{
    TTextColumns row;
    if (mysql_stmt_bind_param(AKept.Statement, AParameters) || mysql_stmt_execute(AKept.Statement) ||
        (AStore && mysql_stmt_store_result(AKept.Statement)) || !row.Bind(AKept.Statement))
        return false;
    int fetched;
    long rows = 0;
    while ((fetched = row.Fetch()) == 1)
        ++rows;
    mysql_stmt_free_result(AKept.Statement);
    return fetched == 0 && rows > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: %s HOST:PORT USER PASSWORD DATABASE login|select|update ARGUMENT THREADS SECONDS\n",
                     argv[0]);
        return 2;
    }
    const TDbServer server = DbServerOf(argv + 1);
    const std::string mode = argv[5];
    const std::string argument = argv[6];
    const int threads = std::max(1, std::atoi(argv[7]));
    const double seconds = std::atof(argv[8]);
    TLoopStats stats;
    if (mode == "login" || mode == "select") {
        const bool login = mode == "login";
        stats = Loop(threads, seconds, [&](std::minstd_rand&) {
            thread_local TKept kept;
            if (!kept.Open(server, login ? LoginSql : SelectSql))
                return false;
            unsigned long length = 0;
            MYSQL_BIND parameter = TextParameter(argument, length);
            // The login reads its one row whole, the task list streams, as the program does.
            return Read(kept, &parameter, login);
        });
    } else if (mode == "update") {
        const auto colon = argument.find(':');
        const std::string prefix = argument.substr(0, colon);
        const int rows = std::max(1, std::atoi(argument.c_str() + colon + 1));
        static const std::string texts[] = {"Web client",
                                            "1.0.3",
                                            "2024-03-05",
                                            "Demo User",
                                            "Demo User",
                                            "Open",
                                            "2024-03-12",
                                            "1.0.4",
                                            "Task list",
                                            "Saving a row keeps the old date when the new one is empty.",
                                            "Checked by the benchmark."};
        stats = Loop(threads, seconds, [&](std::minstd_rand& ARandom) {
            thread_local TKept kept;
            if (!kept.Open(server, UpdateSql))
                return false;
            char id[16];
            std::snprintf(id, sizeof id, "%s%06d", prefix.c_str(), static_cast<int>(ARandom() % rows) + 1);
            const std::string taskItemId = id;
            unsigned long lengths[12];
            MYSQL_BIND parameters[12];
            for (int i = 0; i < 11; ++i)
                parameters[i] = TextParameter(texts[i], lengths[i]);
            parameters[11] = TextParameter(taskItemId, lengths[11]);
            return mysql_stmt_bind_param(kept.Statement, parameters) == 0 && mysql_stmt_execute(kept.Statement) == 0;
        });
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    Print(stats);
    std::printf("\n");
    return 0;
}
