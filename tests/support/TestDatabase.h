#pragma once
// A database of its own for one test, on the MariaDB server that scripts/test starts (its address
// and root account in OW_TEST_DB_SERVER, OW_TEST_DB_USER, OW_TEST_DB_PASSWORD). The tables of
// db/schema.sql are created in it; it is dropped when the test ends. Set up through the client
// library directly, so that the code under test checks nothing of its own making.
#include <optional>
#include <string>
#include <vector>

struct st_mysql;

namespace ow::test {

struct TTestDbServer {
    std::string Server;  // "127.0.0.1:port"
    std::string Host;
    unsigned Port = 0;
    std::string User;
    std::string Password;
};

// None when the environment names no server.
std::optional<TTestDbServer> TestDbServer();

// Fails the test, saying how to get one, when no test database server is configured.
#define OW_REQUIRE_TEST_DB()                                                                      \
    do {                                                                                         \
        if (!ow::test::TestDbServer())                                                           \
            GTEST_FAIL() << "no test database: run scripts/test, or start one with "             \
                            "scripts/private-db start .db/test and set OW_TEST_DB_SERVER, "      \
                            "OW_TEST_DB_USER and OW_TEST_DB_PASSWORD from .db/test/env";         \
    } while (false)

using TDbRow = std::vector<std::optional<std::string>>;

class TTestDatabase {
public:
    // Throws when the server cannot be reached.
    TTestDatabase();
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    const TTestDbServer& Server() const noexcept { return FServer; }
    const std::string& Name() const noexcept { return FName; }

    // Runs one or more statements in this database; throws with the server's message.
    void Exec(const std::string& ASql);
    // The rows of one statement, every value as text or none for NULL.
    std::vector<TDbRow> Rows(const std::string& ASql);
    // A text as a quoted SQL literal.
    std::string Quote(const std::string& AText);

    // The [Database] section that points the program at this database.
    std::string SettingsSection(const std::string& AServer = {}) const;

private:
    TTestDbServer FServer;
    std::string FName;
    st_mysql* FHandle = nullptr;
};

} // namespace ow::test
