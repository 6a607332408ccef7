// What the two task operations do to the database, with nothing else around it: the yardsticks
// of the task benchmark (run, beside this file).
//   ow_bare_tasks select HOST:PORT USER PASSWORD DATABASE PROJECT_ID SECONDS
//     one connection after the other: connect, the prepared project select, every row fetched
//     with every column as text, close
//   ow_bare_tasks update HOST:PORT USER PASSWORD DATABASE ID_PREFIX ROWS THREADS SECONDS
//     as many threads as connections: connect, the prepared row update of a random row among
//     ID_PREFIX followed by 1..ROWS in six digits, under the strict SQL mode that the program
//     runs it in, close
//   ow_bare_tasks update-plain ...
//     the same without the strict SQL mode: what that mode costs the database
// Prints "rps=... p50_ms=... p99_ms=... errors=..." (select adds "rows=...").
#include "../lib/BareLoop.h"
#include "platform/db/StrictMode.h"

#include <cstring>

namespace {

using namespace ow::bench;

// Rows read, or -1 on failure.
long SelectOnce(const TDbServer& AServer, const std::string& AProjectId)
{
    MYSQL* handle = Connect(AServer);
    if (!handle)
        return -1;
    long rows = -1;
    MYSQL_STMT* statement = mysql_stmt_init(handle);
    static const char sql[] = "SELECT * FROM task_items WHERE PROJECT_ID = ? ORDER BY TASK_ID, TASK_ITEM_ID";
    unsigned long length = 0;
    MYSQL_BIND parameter = TextParameter(AProjectId, length);
    TTextColumns row;
    if (PrepareAndExecute(statement, sql, {&parameter, 1}) && row.Bind(statement)) {
        int fetched;
        for (rows = 0; (fetched = row.Fetch()) == 1;)
            ++rows;
        if (fetched < 0)
            rows = -1;
    }
    Close(statement, handle);
    return rows;
}

bool UpdateOnce(const TDbServer& AServer, const std::string& ATaskItemId, bool AStrict)
{
    MYSQL* handle = Connect(AServer);
    if (!handle)
        return false;
    static const char sql[] =
        "UPDATE task_items SET APPLICATION = ?, APP_VERSION = ?, TASK_DATE = ?, REPORTED_BY = ?, ASSIGNED_TO = ?, "
        "STATUS = ?, STATUS_DATE = ?, FIXED_VERSION = ?, FORM_SECTION = ?, ISSUE = ?, NOTES = ? "
        "WHERE TASK_ITEM_ID = ?";
    // The values of the HTTP side's save.lua.
    static const std::string texts[] = {"Web client", "1.0.3", "2024-03-05", "Demo User", "Demo User", "Open",
                                        "2024-03-12", "1.0.4", "Task list",
                                        "Saving a row keeps the old date when the new one is empty.",
                                        "Checked by the benchmark."};
    unsigned long lengths[12];
    MYSQL_BIND parameters[12];
    for (int i = 0; i < 11; ++i)
        parameters[i] = TextParameter(texts[i], lengths[i]);
    parameters[11] = TextParameter(ATaskItemId, lengths[11]);
    MYSQL_STMT* statement = mysql_stmt_init(handle);
    static const std::string strictSql = std::string(ow::db::StrictStatementPrefix) + sql;
    const bool ok = PrepareAndExecute(statement, AStrict ? std::string_view(strictSql) : sql, parameters);
    Close(statement, handle);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    mysql_library_init(0, nullptr, nullptr);
    TLoopStats stats;
    if (argc == 8 && std::strcmp(argv[1], "select") == 0) {
        const TDbServer server = DbServerOf(argv + 2);
        const std::string projectId = argv[6];
        long rows = 0;
        stats = Loop(1, std::atof(argv[7]), [&](std::minstd_rand&) {
            rows = SelectOnce(server, projectId);
            return rows >= 0;
        });
        Print(stats);
        std::printf(" rows=%ld\n", rows);
    } else if (argc == 10 && (std::strcmp(argv[1], "update") == 0 || std::strcmp(argv[1], "update-plain") == 0)) {
        const bool strict = std::strcmp(argv[1], "update") == 0;
        const TDbServer server = DbServerOf(argv + 2);
        const std::string prefix = argv[6];
        const int rows = std::max(1, std::atoi(argv[7]));
        stats = Loop(std::max(1, std::atoi(argv[8])), std::atof(argv[9]), [&](std::minstd_rand& ARandom) {
            char id[16];
            std::snprintf(id, sizeof id, "%s%06d", prefix.c_str(), int(ARandom() % unsigned(rows)) + 1);
            return UpdateOnce(server, id, strict);
        });
        Print(stats);
        std::printf("\n");
    } else {
        std::fprintf(stderr,
                     "usage: %s select HOST:PORT USER PASSWORD DATABASE PROJECT_ID SECONDS\n"
                     "       %s update|update-plain HOST:PORT USER PASSWORD DATABASE ID_PREFIX ROWS THREADS SECONDS\n",
                     argv[0], argv[0]);
        return 2;
    }
    mysql_library_end();
    return stats.Errors == 0 ? 0 : 1;
}
