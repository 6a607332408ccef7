// The browser client and the Swagger UI pages in a real, headless Chromium (the scenarios in
// client.mjs and swagger.mjs), against the built program with the built client, headless in a
// folder of its own, on a database of the test's own holding the demo data.
#include "NodeTool.h"
#include "ProgramRunner.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace ow::test;

namespace {

const std::string Secret = "test-secret-of-the-browser-tests-0123456789";

std::string BuildDir()
{
    const char* dir = std::getenv("OW_BUILD_DIR");
    return dir ? dir : ".";
}

class BrowserTest : public testing::Test {
protected:
    void SetUp() override
    {
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
        Db->Exec(ReadFile(OW_SOURCE_DIR "/db/demo.sql"));
        // Markup in every kind of text the table shows; client.mjs expects these values.
        Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, APPLICATION, ISSUE) VALUES "
                 "('<i>1', '<b>T', 'PX', '<script>window.owInjected=2</script>', "
                 "'<img src=x onerror=\"window.owInjected=1\"><b>bold</b>')");
    }
    void TearDown() override
    {
        if (Program && Program->Running()) {
            EXPECT_EQ(Program->Terminate(), 0);
        }
    }

    // AClientVersion: the "webClientVersion" of the settings file; none without the key.
    void StartProgram(const std::optional<std::string>& AClientVersion = OW_WEB_CLIENT_VERSION)
    {
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        WriteFile(Dir / "OrdanawebServer.json", "{\"url\": \"" + Url + "\", \"jwtTokenSecret\": \"" + Secret +
                                                     "\", \"webAppFolder\": \"" OW_WEB_APP_DIR "\"}");
        WriteFile(Dir / "VontrelServer.ini", Db->SettingsSection());
        WriteFile(Dir / "OrdanawebServer.ini",
                  (AClientVersion ? "[Settings]\nwebClientVersion=" + *AClientVersion + "\n" : std::string()) +
                      Db->SettingsSection());
        Program = std::make_unique<TProgramRunner>(BuiltProgram(), Dir.Path());
        Program->Start();
        ASSERT_TRUE(Program->WaitForOutput("App server module listening at")) << Program->Stderr() << Program->Stdout();
    }

    // Runs one scenario of AScript in Chromium; a failure keeps its screenshot and console log
    // under the build folder.
    void RunScenario(const std::string& AScript, const std::string& AScenario)
    {
        auto run = RunNode(std::string(OW_BROWSER_TESTS_DIR "/") + AScript, {AScenario},
                           {"OW_BASE_URL=" + Url, "OW_JWT_SECRET=" + Secret,
                            "OW_SETTINGS_FILE=" + Dir / "OrdanawebServer.ini",
                            "OW_WEB_CLIENT_VERSION=" OW_WEB_CLIENT_VERSION,
                            "OW_ARTIFACT_DIR=" + BuildDir() + "/browser-failures"});
        EXPECT_EQ(run.Status, 0) << run.Output << "\nprogram's standard error:\n" << Program->Stderr();
    }

    std::unique_ptr<TTestDatabase> Db;
    TTempDir Dir;
    std::string Url;
    std::unique_ptr<TProgramRunner> Program;
};

TEST_F(BrowserTest, LogsInReadsEditsSavesAndSeesTheSavedRowAfterAReload)
{
    StartProgram();
    RunScenario("client.mjs", "editSave");
    auto rows = Db->Rows("SELECT STATUS, STATUS_DATE, NOTES FROM task_items WHERE TASK_ITEM_ID = 'I1'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (TDbRow{"Fixed", "2024-05-01", "Checked in the browser test."}));
}

TEST_F(BrowserTest, ShowsEachLoginRefusalAsTheServerWordsIt)
{
    StartProgram();
    RunScenario("client.mjs", "refusals");
}

TEST_F(BrowserTest, AnExpiredOrForeignTokenSendsTheUserBackToTheLoginForm)
{
    StartProgram();
    RunScenario("client.mjs", "refusedToken");
}

TEST_F(BrowserTest, AFailedSaveIsShownAtItsRowAndKeepsTheEdits)
{
    StartProgram();
    RunScenario("client.mjs", "saveErrors");
    auto rows = Db->Rows("SELECT APP_VERSION, STATUS_DATE, NOTES FROM task_items WHERE TASK_ITEM_ID = 'I3'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (TDbRow{"1.0.2", std::nullopt, "Kept through a failed save."}));
}

TEST_F(BrowserTest, AnotherClientVersionIsOfferedAReload)
{
    StartProgram("0.0.1-old");
    RunScenario("client.mjs", "versionMismatch");
}

TEST_F(BrowserTest, ANotConfiguredClientVersionIsShownAndTheClientGoesOn)
{
    StartProgram(std::nullopt);
    RunScenario("client.mjs", "versionNotConfigured");
}

TEST_F(BrowserTest, TextsHoldingMarkupAreShownAsText)
{
    StartProgram();
    RunScenario("client.mjs", "markupAsText");
}

// The content network's files come from npm's swagger-ui-dist of the version the page names.
TEST_F(BrowserTest, TheAuthSwaggerUiPageShowsItsOperationsAndRunsALogin)
{
    StartProgram();
    RunScenario("swagger.mjs", "auth");
}

TEST_F(BrowserTest, TheApiSwaggerUiPageAuthorizesWithATokenAndRunsGetProjectTasks)
{
    StartProgram();
    RunScenario("swagger.mjs", "api");
}

} // namespace
