// The database settings, the query helper and the auth database module, in process, against the
// real MariaDB of the tests.
#include "auth/AuthDatabase.h"
#include "auth/DatabaseHelpers.h"
#include "platform/db/DbError.h"

#include "CapturingAppender.h"
#include "PoolSettings.h"
#include "ProgramRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace ow::auth;
using namespace ow::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Captured lines begin with their level and a blank, so the prefix "2 " does not match a level
// such as 20. The result covers what was logged since the last Clear().
std::vector<std::string> LevelTwoLines()
{
    std::vector<std::string> lines;
    for (const auto& line : CaptureProcessLog().Lines())
        if (line.starts_with("2 "))
            lines.push_back(line);
    return lines;
}

// Groups the four values so that one EXPECT_EQ compares them together, member by member through
// the defaulted operator.
struct TSettings {
    std::string Server, Database, Username, Password;
    bool operator==(const TSettings&) const = default;
};

TSettings SettingsOf(const ow::db::TDbConnection& AConnection)
{
    return {AConnection.Server(), AConnection.Database(), AConnection.Username(), AConnection.Password()};
}

// Gives a connection its starting values, so that a value which the settings file leaves out can
// be seen to survive the loading.
void Apply(ow::db::TDbConnection& AConnection, const TSettings& ASettings)
{
    AConnection.SetServer(ASettings.Server);
    AConnection.SetDatabase(ASettings.Database);
    AConnection.SetUsername(ASettings.Username);
    AConnection.SetPassword(ASettings.Password);
}

TEST(DatabaseSettings, PresentKeysWinAndAbsentOnesKeepTheConnectionsValues)
{
    // No case loads one of these texts, so a value kept from here cannot be mistaken for one read
    // from the file.
    const TSettings builtIn{"builtin-host", "ordana_web_db", "root", "built-in"};
    // File is optional to tell a missing file from one without the section. Likewise a missing key
    // differs from an empty one: "Password=" gives an empty password, while a section without that
    // key keeps "built-in".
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
        // The cases share one folder, so the file of the case before has to go first. Removing a
        // file that does not exist is no error, which covers the first pass.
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

// Builds the module inside the test process from a settings file in Dir. The tests run with and
// without a pool: PoolSize() comes from the parameter of the base class and goes into the file
// through WriteSettings().
class AuthDatabaseTest : public TPoolSettingTest {
protected:
    void SetUp() override
    {
        // The captured log belongs to the process and outlives a test, so lines of an earlier test
        // would otherwise be counted here.
        CaptureProcessLog().Clear();
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
    }
    // Must run before the module is constructed, since that is when the file is read. An empty
    // AServer leads to the working test server; a test passes an address to send the module
    // elsewhere.
    void WriteSettings(const std::string& AServer = {})
    {
        WriteFile(Dir / "VontrelServer.ini", "[Settings]\nmemoLogLevel=5\n" + Db->SettingsSection(AServer, PoolSize()));
    }

    TTempDir Dir;
    std::unique_ptr<TTestDatabase> Db;
};

TEST_P(AuthDatabaseTest, BuiltInValuesStayWhereTheFileNamesOnlyTheServer)
{
    // Nothing listens at this address, so the constructor's connect fails and the test can look at
    // the settings alone.
    const TClosedPort closed;
    const std::string unused = closed.Address();
    WriteFile(Dir / "VontrelServer.ini", "[Database]\nServer=" + unused + "\n");
    TAuthDatabase module(Dir.Path());
    // Server comes from the file; the other three are what the module holds when the file is
    // silent.
    EXPECT_EQ(SettingsOf(module.ucVontrel), (TSettings{unused, "ordana_web_db", "root", ""}));
    EXPECT_EQ(module.uq.Sql(), "select * from users");

    std::filesystem::remove(Dir / "VontrelServer.ini");
    // A second module is needed because the first one read its file when it was built. Without a
    // file the server falls back to the compile-time default.
    TAuthDatabase unconfigured(Dir.Path());
    EXPECT_EQ(unconfigured.ucVontrel.Server(), OW_DEFAULT_DB_SERVER);
}

TEST_P(AuthDatabaseTest, ADatabaseThatIsDownLogsOnceAndTheSameQuerySucceedsOnceItIsBack)
{
    // The forwarder is created but not yet listening. TClosedPort supplies an address that can go
    // into the settings now and be opened later by path.Start(port), so the module finds the
    // database again under unchanged settings.
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    TClosedPort port;
    WriteSettings(port.Address());

    // The constructor does not throw when the connect fails: it logs one level 2 line and leaves
    // the connection closed. The module is on the heap so that the test can destroy it midway.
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
    // A failed query leaves uq closed and reusable, which the second DoQuery on the same object
    // depends on.
    EXPECT_FALSE(module->uq.Active());

    path.Start(port);
    Db->Exec("INSERT INTO users (USER_ID, USER_NAME, NAME, STATUS) VALUES (1, 'jane', 'Jane Roe', 'ACTIVE')");
    // Neither the module nor its query was rebuilt; running the statement is what opens the
    // connection this time.
    DoQuery(module->uq, lookup, {{"USER_NAME", "jane"}});
    ASSERT_FALSE(module->uq.Eof());
    EXPECT_EQ(module->uq.AsString("NAME"), "Jane Roe");
    EXPECT_EQ(LevelTwoLines().size(), 1u) << "the failed connect is logged once, the query raises";

    module.reset();  // disconnects; a module whose connection never opened goes as quietly
    const TClosedPort closed;
    WriteSettings(closed.Address());
    // The temporary is built and destroyed within this expression, so the destructor also runs on
    // a connection that never opened.
    EXPECT_NO_THROW(TAuthDatabase{Dir.Path()});
}

TEST_P(AuthDatabaseTest, DoQueryOnAnOpenQueryRunsTheNewStatementOnly)
{
    WriteSettings();
    // Two rows named john make the second query return more than one row, and the total of 3
    // differs from the result of either lookup.
    Db->Exec("INSERT INTO users (USER_ID, USER_NAME, NAME, STATUS) VALUES "
             "(1, 'jane', 'Jane Roe', 'ACTIVE'), (2, 'john', 'John Doe', 'ACTIVE'), (3, 'john', 'John Again', 'ACTIVE')");
    TAuthDatabase module(Dir.Path());
    EXPECT_TRUE(module.ucVontrel.Connected()) << "connected at creation";
    EXPECT_EQ(LevelTwoLines().size(), 0u);

    DoQuery(module.uq, "SELECT * FROM users WHERE USER_NAME = :USER_NAME", {{"USER_NAME", "jane"}});
    EXPECT_EQ(module.uq.AsString("USER_ID"), "1");
    // uq is still open on jane's row, and DoQuery has to replace that result without being told to
    // close it. The parameter is given as user_name for :USER_NAME, so its name matches in either
    // letter case.
    DoQuery(module.uq, "SELECT * FROM users WHERE USER_NAME = :USER_NAME ORDER BY USER_ID", {{"user_name", "john"}});
    std::vector<std::string> ids;
    // After DoQuery the query already stands on the first row, so the loop tests Eof() before it
    // moves. Here it collects 2 and then 3.
    for (; !module.uq.Eof(); module.uq.Next())
        ids.push_back(module.uq.AsString("USER_ID"));
    EXPECT_THAT(ids, ElementsAre("2", "3"));

    DoQuery(module.uq, "SELECT COUNT(*) AS n FROM users", {});
    EXPECT_EQ(module.uq.AsString("n"), "3");
    EXPECT_THROW(DoQuery(module.uq, "SELECT * FROM no_such_table", {}), ow::db::EDbError);
    // The earlier result, a count of 3, must not stay readable after the failed statement.
    EXPECT_FALSE(module.uq.Active());
    EXPECT_TRUE(module.ucVontrel.Connected()) << "a statement error leaves the connection usable";
}

// The pool of the auth module, in process: what a request gets from it, what it leaves behind.
class AuthDatabasePoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureProcessLog().Clear();
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
        // The pool is static and shared by the modules of the process. Size 0 drops connections
        // kept by an earlier test, and the empty limits restore the defaults that some tests
        // change.
        Pool().SetSize(0);
        Pool().SetLimits({});
    }
    // Runs before the members are destroyed, so the kept connections are closed while the database
    // of this test still exists.
    void TearDown() override { Pool().SetSize(0); }

    static ow::db::TDbPool& Pool() { return TAuthDatabase::ConnectionPool(); }
    void WriteSettings(const std::string& APoolSize, const std::string& AServer = {})
    {
        WriteFile(Dir / "VontrelServer.ini", Db->SettingsSection(AServer, APoolSize));
    }
    // One value of the module's connection; throws EDbError as the lookup does.
    static std::string Value(TAuthDatabase& AModule, const std::string& ASql)
    {
        DoQuery(AModule.uq, ASql, {});
        // "(none)" means no row, which keeps it apart from the empty text that a NULL value gives.
        // The typed zero asks for the first column by position, where other calls ask by name.
        return AModule.uq.Eof() ? "(none)" : AModule.uq.AsString(std::size_t{0});
    }
    // The server gives a session its own id, so equal ids prove that two modules used the same
    // connection, not merely equal settings.
    static std::string ConnectionId(TAuthDatabase& AModule) { return Value(AModule, "SELECT CONNECTION_ID()"); }

    TTempDir Dir;
    std::unique_ptr<TTestDatabase> Db;
};

TEST_F(AuthDatabasePoolTest, PoolSizeIsAPositiveNumberAndAnythingElseMeansAConnectionPerRequest)
{
    // Size is what the module must make of the text. "0x2" is read as hexadecimal 2, while "3
    // connections" is rejected as a whole and not read as 3.
    const struct {
        std::optional<std::string> Value;  // none: no such key
        unsigned Size;
    } cases[] = {{std::nullopt, 0},    {"", 0},  {"0", 0}, {"3", 3}, {"0x2", 2}, {"three", 0},
                 {"3 connections", 0}, {"-2", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value.value_or("(absent)"));
        // The key is appended to the end of the section text, so it belongs to the database
        // section. The absent case writes no such line at all, unlike the case with an empty
        // value.
        WriteFile(Dir / "VontrelServer.ini",
                  Db->SettingsSection() + (c.Value ? "PoolSize=" + *c.Value + "\n" : std::string()));
        std::string first, second;
        {
            // The block hands the connection back before the next module asks. Were both modules
            // alive together, a pool too would have to give them different connections.
            TAuthDatabase module(Dir.Path());
            EXPECT_EQ(module.ucVontrel.PoolSize(), c.Size);
            first = ConnectionId(module);
        }
        {
            TAuthDatabase module(Dir.Path());
            second = ConnectionId(module);
        }
        EXPECT_EQ(first == second, c.Size > 0) << "the next request gets the kept connection";
        // The size 3 and 0x2 cases leave one connection, because their modules ran one after the
        // other. The "three" case that follows must bring the count back to 0.
        EXPECT_EQ(Pool().OpenCount(), c.Size > 0 ? 1u : 0u) << "turning the pool off closes what it kept";
    }
    EXPECT_TRUE(LevelTwoLines().empty());
}

TEST_F(AuthDatabasePoolTest, KeptConnectionsKeepTheirStatementsAndNothingOfTheSessionsBefore)
{
    // With a single slot the next module has to get the very connection that the one before used.
    WriteSettings("1");
    // The statements this session prepared; the counting statement itself is one of them.
    const std::string prepared = "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                                 "WHERE VARIABLE_NAME = 'COM_STMT_PREPARE'";
    std::string id, preparedBefore;
    {
        TAuthDatabase module(Dir.Path());
        id = ConnectionId(module);
        // The counter includes the statement that reads it. If just the two statements of this
        // block were prepared it reads 2, and a second module that prepared both again would read
        // 4.
        preparedBefore = Value(module, prepared);
    }
    {
        TAuthDatabase module(Dir.Path());
        EXPECT_EQ(ConnectionId(module), id);
        // Has to come before the SET and CREATE statements below, since new statement texts may
        // raise the counter.
        EXPECT_EQ(Value(module, prepared), preparedBefore) << "both statements ran without being prepared again";
        // What a request might change in its session.
        Value(module, "SET @left_behind = 'x'");
        Value(module, "SET SESSION sql_mode = '', time_zone = '+05:00'");
        Value(module, "CREATE TEMPORARY TABLE left_behind (ID INT)");
        // Left open deliberately: the module goes out of scope with the transaction still running.
        Value(module, "START TRANSACTION");
    }
    TAuthDatabase module(Dir.Path());
    // The checks below depend on this one, because a brand-new session would also have no
    // variable, no temporary table and no open transaction.
    EXPECT_EQ(ConnectionId(module), id) << "reset, not replaced";
    // An unset user variable is NULL, which arrives as an empty text.
    EXPECT_EQ(Value(module, "SELECT @left_behind"), "");
    // The server compares the two zones itself, so the test need not know which one it is set to.
    EXPECT_EQ(Value(module, "SELECT @@SESSION.time_zone = @@GLOBAL.time_zone"), "1");
    EXPECT_EQ(Value(module, "SELECT @@in_transaction"), "0");
    EXPECT_THROW(Value(module, "SELECT COUNT(*) FROM left_behind"), ow::db::EDbError) << "no temporary table";
    EXPECT_THAT(Value(module, "SELECT @@SESSION.sql_mode"), HasSubstr("STRICT_ALL_TABLES"))
        << "strict, as a connection of its own is for its changes";
}

TEST_F(AuthDatabasePoolTest, AChangedSettingMovesTheNextRequestAndClosesTheOldConnections)
{
    WriteSettings("2");
    std::string id;
    {
        // The block returns the connection, so it lies idle in the pool when the settings change.
        // That is the connection whose closing is checked at the end.
        TAuthDatabase module(Dir.Path());
        id = ConnectionId(module);
        EXPECT_EQ(Value(module, "SELECT DATABASE()"), Db->Name());
    }
    TTestDatabase other;
    WriteFile(Dir / "VontrelServer.ini", other.SettingsSection({}, "2"));
    TAuthDatabase module(Dir.Path());
    // A different id shows that the kept connection was not reused for the new database.
    EXPECT_NE(ConnectionId(module), id);
    EXPECT_EQ(Value(module, "SELECT DATABASE()"), other.Name());
    EXPECT_EQ(Pool().OpenCount(), 1u) << "the connection of the old settings is closed";
}

TEST_F(AuthDatabasePoolTest, AFullPoolWaitsAndThenFailsAsAConnectDoes)
{
    WriteSettings("1");
    // Short, because this half waits for the timeout to pass. The limits left out of the
    // initializer take their defaults.
    Pool().SetLimits({.Wait = std::chrono::milliseconds(200)});
    auto holder = std::make_unique<TAuthDatabase>(Dir.Path());
    // If the holder had no connection the pool would not be full, and the rest would test nothing.
    ASSERT_TRUE(holder->ucVontrel.Connected());
    const std::string full =
        "No free database connection: all 1 of the pool are in use and none came free within 200 ms";

    // Construction waits, logs the reason and returns an unconnected module. The statement run on
    // it below raises the same text as an exception.
    TAuthDatabase waiting(Dir.Path());
    EXPECT_THAT(CaptureProcessLog().Lines(),
                ElementsAre("5 TAuthDatabase.DataModuleCreate", "5 TAuthDatabase.DataModuleCreate",
                            "2 --TAuthDatabase.DataModuleCreate -Error connecting to database: " + full));
    EXPECT_FALSE(waiting.ucVontrel.Connected());
    try {
        ConnectionId(waiting);
        ADD_FAILURE() << "no error while the pool is full";
    } catch (const ow::db::EDbError& error) {
        EXPECT_EQ(error.what(), full);
    }

    // A request waiting when the connection comes back gets it.
    Pool().SetLimits({.Wait = std::chrono::seconds(30)});
    std::string waitedFor;
    // The outcome does not depend on which thread is quicker: a late one finds the connection
    // already free. waitedFor is read after join(), so the two threads do not touch it together.
    std::thread next([&] {
        TAuthDatabase module(Dir.Path());
        waitedFor = ConnectionId(module);
    });
    // The id must be read before the reset, which gives the connection away.
    const std::string id = ConnectionId(*holder);
    holder.reset();
    next.join();
    EXPECT_EQ(waitedFor, id);
    // The one line is from the module that timed out; the successful wait added none.
    EXPECT_EQ(LevelTwoLines().size(), 1u);
}

TEST_F(AuthDatabasePoolTest, AServerRestartedUnderKeptConnectionsCostsNoRequest)
{
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    // The first Start() chooses the port and the later ones reuse it, so the settings file stays
    // right across the cuts.
    const std::uint16_t port = path.Start();
    WriteSettings("3", "127.0.0.1:" + std::to_string(port));
    {
        // The three modules must be alive together to open three connections; one after the other
        // they would share one. Leaving the block makes them idle.
        TAuthDatabase a(Dir.Path()), b(Dir.Path()), c(Dir.Path());
        for (auto* module : {&a, &b, &c})
            ConnectionId(*module);
    }
    ASSERT_EQ(Pool().IdleCount(), 3u);

    // Cut while the connections sit in the pool, and while a request holds one before and after
    // its first statement.
    path.Stop();
    path.Start(port);
    // The two modules differ in one point: "used" runs a statement before the second cut and
    // "taken" does not. Their session state decides whether a broken connection may be replaced
    // unnoticed.
    auto taken = std::make_unique<TAuthDatabase>(Dir.Path());
    auto used = std::make_unique<TAuthDatabase>(Dir.Path());
    ConnectionId(*used);
    path.Stop();
    path.Start(port);
    EXPECT_NO_THROW(ConnectionId(*taken)) << "broken before anything ran: replaced";
    EXPECT_THROW(ConnectionId(*used), ow::db::EDbError) << "broken after a statement ran: the error, as without a pool";
    // Both go back to the pool after the cut, and the loop below checks that later requests do not
    // get a broken one.
    taken.reset();
    used.reset();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TAuthDatabase module(Dir.Path());
        EXPECT_NO_THROW(ConnectionId(module));
    }
    EXPECT_TRUE(LevelTwoLines().empty());
    EXPECT_LE(Pool().OpenCount(), 3u);
}

TEST_F(AuthDatabasePoolTest, IdleAndOldConnectionsClose)
{
    WriteSettings("2");
    // With a maximum age of zero, a connection is already too old when the module returns it.
    Pool().SetLimits({.MaxAge = std::chrono::milliseconds(0)});
    std::string id;
    {
        TAuthDatabase module(Dir.Path());
        id = ConnectionId(module);
    }
    EXPECT_EQ(Pool().OpenCount(), 0u) << "too old to be kept";

    // New limits replace the old set, so MaxAge is back at its default and just the idle time of
    // 50 ms closes the connection.
    Pool().SetLimits({.Idle = std::chrono::milliseconds(50)});
    {
        TAuthDatabase module(Dir.Path());
        EXPECT_NE(ConnectionId(module), id);
    }
    EXPECT_EQ(Pool().OpenCount(), 1u);
    // Polling ends as soon as the connection is closed; the 10 seconds merely bound a failing run.
    // No module is made meanwhile, so the closing must come from the pool's own doing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Pool().OpenCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Pool().OpenCount(), 0u) << "closed without another request";
}

// Covers the TEST_P tests of AuthDatabaseTest. The pool tests above are TEST_F and write their own
// sizes.
OW_INSTANTIATE_WITH_AND_WITHOUT_POOL(AuthDatabaseTest);

} // namespace
