// The task API's database module, in process, against the real MariaDB of the tests.
#include "api/ApiDatabase.h"
#include "platform/db/DbError.h"

#include "CapturingAppender.h"
#include "ProgramRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ow::api;
using namespace ow::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Gives each test a temporary folder and a database of its own. A test writes the settings files
// into the folder first and builds a TApiDatabase on it afterwards, because the module reads them
// and tries to connect while it is constructed. The modules are locals of the test bodies, so they
// are gone before the database and the folder are.
class ApiDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The captured log belongs to the process and outlives a single test, so lines left by an
        // earlier one are dropped before anything here can log.
        CaptureProcessLog().Clear();
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
    }
    // AServer replaces the address of the test server, for example with a closed port; left empty,
    // the settings lead to the server itself.
    void WriteSettings(const std::string& AServer = {})
    {
        WriteFile(Dir / "OrdanawebServer.ini", Db->SettingsSection(AServer));
    }

    TTempDir Dir;
    std::unique_ptr<TTestDatabase> Db;
};

// Server and Password come from the file, Database and Username from the built-in values. The
// second module shows what is left when there is no file.
TEST_F(ApiDatabaseTest, BuiltInValuesStayWhereTheFileNamesOnlyServerAndPassword)
{
    // Nothing listens at this address. The constructor's attempt to connect fails without
    // throwing, so the settings can still be read off the module.
    const TClosedPort closed;
    const std::string unused = closed.Address();
    WriteFile(Dir / "OrdanawebServer.ini", "[Database]\nServer=" + unused + "\nPassword=secret\n");
    // The auth module's file does not count here.
    WriteFile(Dir / "VontrelServer.ini", "[Database]\nDatabase=other\nUsername=other\n");
    TApiDatabase module(Dir.Path());
    EXPECT_EQ(module.ucOrdana.Server(), unused);
    EXPECT_EQ(module.ucOrdana.Database(), "ordana_web_db");
    EXPECT_EQ(module.ucOrdana.Username(), "root");
    EXPECT_EQ(module.ucOrdana.Password(), "secret");

    std::filesystem::remove(Dir / "OrdanawebServer.ini");
    TApiDatabase unconfigured(Dir.Path());
    EXPECT_EQ(unconfigured.ucOrdana.Server(), OW_DEFAULT_DB_SERVER);
    EXPECT_EQ(unconfigured.ucOrdana.Password(), "") << "no built-in password";
}

// One module and one query object live through the whole outage, so the recovery can't come from
// building either of them anew.
TEST_F(ApiDatabaseTest, ADatabaseThatIsDownLogsOnceAndTheStatementSucceedsOnceItIsBack)
{
    // The forwarder knows the real server from the start but listens only once Start is called.
    // Until then the settings name a port where nobody answers.
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    TClosedPort port;
    WriteSettings(port.Address());

    auto module = std::make_unique<TApiDatabase>(Dir.Path());
    // Take hands the lines over and empties the capture, so the last check of this test sees just
    // what was logged after the creation. The leading digit is the log level.
    EXPECT_THAT(CaptureProcessLog().Take(),
                ElementsAre("5 TApiDatabase.DataModuleCreate",
                            StartsWith("2 --TApiDatabase.DataModuleCreate -Error connecting to database: "
                                       "Can't connect to server on '127.0.0.1'")));
    EXPECT_FALSE(module->ucOrdana.Connected());

    auto& query = module->uqProjectTasks;
    query.ParamByName("PROJECT_ID").SetText("P1");
    try {
        // Open tries to connect again and passes the failure on as an EDbError. The ADD_FAILURE
        // behind it catches the case that nothing is thrown.
        query.Open();
        ADD_FAILURE() << "no error while the database is down";
    } catch (const ow::db::EDbError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Can't connect to server"));
    }

    // The server now appears on the very port that the settings name; the query still has
    // PROJECT_ID set to P1.
    path.Start(port);
    // The rows go in out of order and I4 belongs to P2, so both the sorting and the filter must
    // come from the statement.
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID) VALUES ('I2', 'T1', 'P1'), ('I1', 'T1', 'P1'), "
             "('I3', 'T0', 'P1'), ('I4', 'T0', 'P2')");
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next())
        rows.push_back(query.AsString("TASK_ID") + "/" + query.AsString("TASK_ITEM_ID"));
    EXPECT_THAT(rows, ElementsAre("T0/I3", "T1/I1", "T1/I2")) << "the project's rows by task, then item";
    EXPECT_TRUE(CaptureProcessLog().Lines().empty()) << "only the creation logs";
}

TEST_F(ApiDatabaseTest, TheStatementsKeepTheirTextsAndTheSaveItsParameterOrder)
{
    WriteSettings();
    TApiDatabase module(Dir.Path());
    EXPECT_TRUE(module.ucOrdana.Connected()) << "connected at creation";
    EXPECT_EQ(module.uqUsers.Sql(), "SELECT USER_ID, NAME, STATUS from users ORDER BY NAME");
    EXPECT_EQ(module.uqProjectTasks.Sql(),
              "SELECT *\nFROM task_items\nWHERE PROJECT_ID = :PROJECT_ID\nORDER BY TASK_ID, TASK_ITEM_ID;");
    // TASK_ID and PROJECT_ID are not among the eleven columns set, so a save can't move a row to
    // another task or project.
    EXPECT_EQ(module.uqSaveTaskRow.Sql(), "UPDATE task_items\n"
                                          "SET\n"
                                          "  APPLICATION   = :APPLICATION,\n"
                                          "  APP_VERSION   = :APP_VERSION,\n"
                                          "  TASK_DATE     = :TASK_DATE,\n"
                                          "  REPORTED_BY   = :REPORTED_BY,\n"
                                          "  ASSIGNED_TO   = :ASSIGNED_TO,\n"
                                          "  STATUS        = :STATUS,\n"
                                          "  STATUS_DATE   = :STATUS_DATE,\n"
                                          "  FIXED_VERSION = :FIXED_VERSION,\n"
                                          "  FORM_SECTION  = :FORM_SECTION,\n"
                                          "  ISSUE         = :ISSUE,\n"
                                          "  NOTES         = :NOTES\n"
                                          "WHERE TASK_ITEM_ID = :TASK_ITEM_ID");
    // The parameters are listed as they appear in the text: the eleven of the SET list, then
    // TASK_ITEM_ID from the WHERE clause as the twelfth.
    std::vector<std::string> names;
    for (const auto& param : module.uqSaveTaskRow.Params()) {
        names.push_back(param.Name());
        EXPECT_EQ(param.Kind(), ow::db::TDbParam::TKind::Unset) << "no type or value before the service binds";
    }
    EXPECT_THAT(names, ElementsAre("APPLICATION", "APP_VERSION", "TASK_DATE", "REPORTED_BY", "ASSIGNED_TO", "STATUS",
                                   "STATUS_DATE", "FIXED_VERSION", "FORM_SECTION", "ISSUE", "NOTES", "TASK_ITEM_ID"));
}

// A representative is NAME(STATUS), cut after 20 characters. The cases are a short one, one that
// is a character too long, a name that fills the space alone, and a NULL status.
TEST_F(ApiDatabaseTest, UsersGetTheirRepresentativeCutToTwentyCharacters)
{
    WriteSettings();
    // 'Zoë Ünal-Łukasiewicz' is 20 characters and 23 bytes.
    Db->Exec("INSERT INTO users (USER_ID, USER_NAME, NAME, STATUS) VALUES "
             "(1, 'jane', 'Jane Roe', 'ACTIVE'), (2, 'long', 'Zo\xc3\xab \xc3\x9cnal-\xc5\x81ukasiewicz', 'ACTIVE'), "
             "(3, 'nine', 'Alexandra Kon', 'LOCKED'), (4, 'none', 'Abe', NULL)");
    TApiDatabase module(Dir.Path());
    module.uqUsers.Open();
    std::vector<std::string> representatives;
    for (; !module.uqUsers.Eof(); module.uqUsers.Next())
        representatives.push_back(module.uqUsersREPRESENTATIVE());
    // 'Alexandra Kon(LOCKED)' has 13 + 8 = 21 characters and loses its closing bracket. The 20
    // characters of the last name leave no room for a status; a cut after 20 bytes would have
    // taken its final 'icz' too. A NULL status leaves the brackets empty.
    EXPECT_THAT(representatives, ElementsAre("Abe()", "Alexandra Kon(LOCKED", "Jane Roe(ACTIVE)",
                                             "Zo\xc3\xab \xc3\x9cnal-\xc5\x81ukasiewicz"));
}

} // namespace
