// The database settings, the query helper and the auth database module, in process, against the
// real MariaDB of the tests.
#include "auth/AuthDatabase.h"
#include "auth/DatabaseHelpers.h"
#include "platform/db/DbError.h"

#include "CapturingAppender.h"
#include "ProgramRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ow::auth;
using namespace ow::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct TSettings {
    std::string Server, Database, Username, Password;
    bool operator==(const TSettings&) const = default;
};

TSettings SettingsOf(const ow::db::TDbConnection& AConnection)
{
    return {AConnection.Server(), AConnection.Database(), AConnection.Username(), AConnection.Password()};
}

void Apply(ow::db::TDbConnection& AConnection, const TSettings& ASettings)
{
    AConnection.SetServer(ASettings.Server);
    AConnection.SetDatabase(ASettings.Database);
    AConnection.SetUsername(ASettings.Username);
    AConnection.SetPassword(ASettings.Password);
}

TEST(DatabaseSettings, PresentKeysWinAndAbsentOnesKeepTheConnectionsValues)
{
    const TSettings builtIn{"builtin-host", "ordana_web_db", "root", "built-in"};
    const struct {
        const char* Name;
        std::optional<std::string> File;
        TSettings Expected;
    } cases[] = {
        {"no file", std::nullopt, builtIn},
        {"no Database section", "[Settings]\nServer=elsewhere\n", builtIn},
        {"only Server", "[Database]\nServer=db.example:3307\n", {"db.example:3307", "ordana_web_db", "root", "built-in"}},
        {"empty Password sets an empty password", "[Database]\nPassword=\n", {"builtin-host", "ordana_web_db", "root", ""}},
        {"empty quotes too", "[Database]\nPassword=\"\"\n", {"builtin-host", "ordana_web_db", "root", ""}},
        {"all four, names in any case, quotes removed",
         "[DATABASE]\nserver = h:1\r\nDATABASE=d\r\nUserName=u\r\npassword=' p w '\r\n", {"h:1", "d", "u", " p w "}},
        {"section of another file name does not count", "[Database2]\nServer=x\n", builtIn},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(dir / "VontrelServer.ini");
        if (c.File)
            WriteFile(dir / "VontrelServer.ini", *c.File);
        ow::db::TDbConnection connection;
        Apply(connection, builtIn);
        LoadDatabaseSettings(connection, "VontrelServer.ini", dir.Path());
        EXPECT_EQ(SettingsOf(connection), c.Expected);
        EXPECT_FALSE(connection.Connected()) << "loading never connects";
    }
}

class AuthDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureProcessLog().Clear();
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
    }
    void WriteSettings(const std::string& AServer = {})
    {
        WriteFile(Dir / "VontrelServer.ini", "[Settings]\nmemoLogLevel=5\n" + Db->SettingsSection(AServer));
    }
    static std::vector<std::string> LevelTwoLines()
    {
        std::vector<std::string> lines;
        for (const auto& line : CaptureProcessLog().Lines())
            if (line.starts_with("2 "))
                lines.push_back(line);
        return lines;
    }

    TTempDir Dir;
    std::unique_ptr<TTestDatabase> Db;
};

TEST_F(AuthDatabaseTest, BuiltInValuesStayWhereTheFileNamesOnlyTheServer)
{
    const TClosedPort closed;
    const std::string unused = closed.Address();
    WriteFile(Dir / "VontrelServer.ini", "[Database]\nServer=" + unused + "\n");
    TAuthDatabase module(Dir.Path());
    EXPECT_EQ(SettingsOf(module.ucVontrel), (TSettings{unused, "ordana_web_db", "root", ""}));
    EXPECT_EQ(module.uq.Sql(), "select * from users");

    std::filesystem::remove(Dir / "VontrelServer.ini");
    TAuthDatabase unconfigured(Dir.Path());
    EXPECT_EQ(unconfigured.ucVontrel.Server(), OW_DEFAULT_DB_SERVER);
}

TEST_F(AuthDatabaseTest, ADatabaseThatIsDownLogsOnceAndTheSameQuerySucceedsOnceItIsBack)
{
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    TClosedPort port;
    WriteSettings(port.Address());

    auto module = std::make_unique<TAuthDatabase>(Dir.Path());
    EXPECT_THAT(CaptureProcessLog().Lines(),
                ElementsAre("5 TAuthDatabase.DataModuleCreate",
                            StartsWith("2 --TAuthDatabase.DataModuleCreate -Error connecting to database: "
                                       "Can't connect to server on '127.0.0.1'")));
    EXPECT_FALSE(module->ucVontrel.Connected());

    const char* lookup = "SELECT * FROM users WHERE USER_NAME = :USER_NAME";
    try {
        DoQuery(module->uq, lookup, {{"USER_NAME", "jane"}});
        ADD_FAILURE() << "no error while the database is down";
    } catch (const ow::db::EDbError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Can't connect to server"));
    }
    EXPECT_FALSE(module->uq.Active());

    path.Start(port);
    Db->Exec("INSERT INTO users (USER_ID, USER_NAME, NAME, STATUS) VALUES (1, 'jane', 'Jane Roe', 'ACTIVE')");
    DoQuery(module->uq, lookup, {{"USER_NAME", "jane"}});
    ASSERT_FALSE(module->uq.Eof());
    EXPECT_EQ(module->uq.AsString("NAME"), "Jane Roe");
    EXPECT_EQ(LevelTwoLines().size(), 1u) << "the failed connect is logged once, the query raises";

    module.reset();  // disconnects; a module whose connection never opened goes as quietly
    const TClosedPort closed;
    WriteSettings(closed.Address());
    EXPECT_NO_THROW(TAuthDatabase{Dir.Path()});
}

TEST_F(AuthDatabaseTest, DoQueryOnAnOpenQueryRunsTheNewStatementOnly)
{
    WriteSettings();
    Db->Exec("INSERT INTO users (USER_ID, USER_NAME, NAME, STATUS) VALUES "
             "(1, 'jane', 'Jane Roe', 'ACTIVE'), (2, 'john', 'John Doe', 'ACTIVE'), (3, 'john', 'John Again', 'ACTIVE')");
    TAuthDatabase module(Dir.Path());
    EXPECT_TRUE(module.ucVontrel.Connected()) << "connected at creation";
    EXPECT_EQ(LevelTwoLines().size(), 0u);

    DoQuery(module.uq, "SELECT * FROM users WHERE USER_NAME = :USER_NAME", {{"USER_NAME", "jane"}});
    EXPECT_EQ(module.uq.AsString("USER_ID"), "1");
    DoQuery(module.uq, "SELECT * FROM users WHERE USER_NAME = :USER_NAME ORDER BY USER_ID", {{"user_name", "john"}});
    std::vector<std::string> ids;
    for (; !module.uq.Eof(); module.uq.Next())
        ids.push_back(module.uq.AsString("USER_ID"));
    EXPECT_THAT(ids, ElementsAre("2", "3"));

    DoQuery(module.uq, "SELECT COUNT(*) AS n FROM users", {});
    EXPECT_EQ(module.uq.AsString("n"), "3");
    EXPECT_THROW(DoQuery(module.uq, "SELECT * FROM no_such_table", {}), ow::db::EDbError);
    EXPECT_FALSE(module.uq.Active());
    EXPECT_TRUE(module.ucVontrel.Connected()) << "a statement error leaves the connection usable";
}

} // namespace
