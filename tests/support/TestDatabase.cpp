/*
 * Creates a uniquely named database on the server described by the environment, loads the schema
 * into it and drops it on destruction. One connection, FHandle, serves the whole object: the
 * constructor selects the new database on it, so later Exec and Rows calls run there. Each call
 * must read its results completely before the next one can use the connection.
 */
#include "TestDatabase.h"

#include "TempDir.h"

#include <mysql.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace ow::test {

namespace {

std::string Env(const char* AName)
{
    const char* value = std::getenv(AName);
    return value ? value : "";
}

[[noreturn]] void Throw(st_mysql* AHandle, const std::string& AWhat)
{
    throw std::runtime_error(AWhat + ": " + mysql_error(AHandle));
}

} // namespace

std::optional<TTestDbServer> TestDbServer()
{
    TTestDbServer server;
    server.Server = Env("OW_TEST_DB_SERVER");
    server.User = Env("OW_TEST_DB_USER");
    server.Password = Env("OW_TEST_DB_PASSWORD");
    auto colon = server.Server.rfind(':');
    if (server.Server.empty() || server.User.empty() || colon == std::string::npos)
        return std::nullopt;
    server.Host = server.Server.substr(0, colon);
    server.Port = static_cast<unsigned>(std::stoul(server.Server.substr(colon + 1)));
    return server;
}

TTestDatabase::TTestDatabase()
{
    auto server = TestDbServer();
    if (!server)
        throw std::runtime_error("no test database server configured");
    FServer = *server;
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // Process id, counter and random number keep parallel processes, and several databases within
    // one process, apart; the second one in process 812 might be owt_812_1_40733.
    FName = "owt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(random() % 100000);

    FHandle = mysql_init(nullptr);
    // Without this the client library would use a Unix socket for the host "localhost" and ignore
    // the port.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(FHandle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(FHandle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(FHandle, FServer.Host.c_str(), FServer.User.c_str(), FServer.Password.c_str(), nullptr,
                            FServer.Port, nullptr, CLIENT_MULTI_STATEMENTS)) {
        // The message is copied before the close, since its text belongs to the handle. The handle
        // is closed here because the destructor does not run when the constructor throws.
        std::string message = mysql_error(FHandle);
        mysql_close(FHandle);
        throw std::runtime_error("cannot reach the test database server " + FServer.Server + ": " + message);
    }
    Exec("CREATE DATABASE `" + FName + "` CHARACTER SET utf8mb4; USE `" + FName + "`");
    // The schema file holds many statements, which CLIENT_MULTI_STATEMENTS allows in a single
    // call.
    Exec(ReadFile(OW_SOURCE_DIR "/db/schema.sql"));
}

TTestDatabase::~TTestDatabase()
{
    if (!FHandle)
        return;
    // A failed drop is swallowed, as a destructor must not throw.
    try {
        Exec("DROP DATABASE IF EXISTS `" + FName + "`");
    } catch (...) {
    }
    mysql_close(FHandle);
}

void TTestDatabase::Exec(const std::string& ASql)
{
    if (mysql_real_query(FHandle, ASql.data(), ASql.size()))
        Throw(FHandle, "statement failed");
    // Walks through the result of each statement; a null result is an error only if mysql_errno
    // says so, since statements such as CREATE return no rows.
    do {
        if (MYSQL_RES* result = mysql_store_result(FHandle))
            mysql_free_result(result);
        else if (mysql_errno(FHandle))
            Throw(FHandle, "statement failed");
    } while (mysql_next_result(FHandle) == 0);
    // The loop ends both when no results are left and when a later statement fails; the error
    // number tells which.
    if (mysql_errno(FHandle))
        Throw(FHandle, "statement failed");
}

std::vector<TDbRow> TTestDatabase::Rows(const std::string& ASql)
{
    if (mysql_real_query(FHandle, ASql.data(), ASql.size()))
        Throw(FHandle, "query failed");
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(FHandle), mysql_free_result);
    // A SELECT that matches nothing still has a result and returns an empty list; only a statement
    // without a result set, or a failure, ends up here.
    if (!result)
        Throw(FHandle, "query returned no rows");
    std::vector<TDbRow> rows;
    const unsigned count = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // The lengths keep values that contain zero bytes whole.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        TDbRow values;
        for (unsigned i = 0; i < count; ++i)
            values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
        rows.push_back(std::move(values));
    }
    return rows;
}

std::string TTestDatabase::Quote(const std::string& AText)
{
    // Escaping can double every byte and adds a terminator, so 4 characters need up to 9 bytes;
    // resize then cuts to the length actually written.
    std::string out(AText.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(FHandle, out.data(), AText.data(), AText.size()));
    return "'" + out + "'";
}

std::string TTestDatabase::SettingsSection(const std::string& AServer, const std::string& APoolSize) const
{
    return "[Database]\nServer=" + (AServer.empty() ? FServer.Server : AServer) + "\nDatabase=" + FName +
           "\nUsername=" + FServer.User + "\nPassword=" + FServer.Password + "\n" +
           (APoolSize.empty() ? "" : "PoolSize=" + APoolSize + "\n");
}

} // namespace ow::test
