/*
 * Prepares one isolated run of the server, with a temporary folder, a seeded test database and a
 * child process, and tallies how test cases end. The constructor lays down rows and files, then
 * Start writes the settings and launches the process. Stop and Program dereference a pointer that
 * is null until Start has created the runner.
 */
#include "AttackProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace ow::test {

TAttackProgram::TAttackProgram() : FDb(std::make_unique<TTestDatabase>())
{
    FDb->Exec("INSERT INTO users (USER_ID, USER_NAME, PASSWORD, NAME, STATUS) VALUES "
              "(1, 'jane', UPPER(SHA2(CONCAT('Jane Roe', 'pw-1'), 512)), 'Jane Roe', 'ACTIVE')");
    FDb->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, NOTES) VALUES ('I1', 'T1', 'P1', 'as stored')");
    std::filesystem::create_directories(FDir / "web/js");
    WriteFile(FDir / "web/index.html", "<html>app</html>");
    WriteFile(FDir / "web/js/app.js", "console.log(1);");
    WriteFile(FDir / "secret.txt", std::string(OutsideText));
    // A sibling whose name also begins with "web": a check that compared paths only as text
    // prefixes would take it for part of the web-app folder.
    std::filesystem::create_directories(FDir / "web-private");
    WriteFile(FDir / "web-private/index.html", std::string(OutsideText));
    std::filesystem::create_symlink("../secret.txt", FDir / "web/link.txt");
    // The target resolves from the link's own folder, so web/up/secret.txt leads to the secret.txt
    // beside web.
    std::filesystem::create_directory_symlink("..", FDir / "web/up");
    std::filesystem::create_directory_symlink(FDir.Path(), FDir / "web/absolute");
}

TAttackProgram::~TAttackProgram()
{
    // Null if Start never created the runner, and no longer running after a successful Stop;
    // neither case may be terminated here.
    if (FProgram && FProgram->Running()) {
        EXPECT_EQ(FProgram->Terminate(), 0);
    }
}

void TAttackProgram::Start()
{
    FPort = static_cast<std::uint16_t>(FreePort());
    FUrl = "http://localhost:" + std::to_string(FPort) + "/Vontrel/";
    WriteFile(FDir / "OrdanawebServer.json", "{\"url\": \"" + FUrl + "\", \"jwtTokenSecret\": \"" +
                                                 std::string(Secret) + "\", \"webAppFolder\": \"" + FDir.Path() +
                                                 "/web\"}");
    WriteFile(FDir / "VontrelServer.ini", "[Settings]\nmemoLogLevel=5\nFileLogLevel=5\n" + FDb->SettingsSection());
    WriteFile(FDir / "OrdanawebServer.ini", FDb->SettingsSection());
    FProgram = std::make_unique<TProgramRunner>(BuiltProgram(), FDir.Path());
    FProgram->Start();
    ASSERT_TRUE(FProgram->WaitForOutput("ApiServer started at")) << FProgram->Stderr() << FProgram->Stdout();
}

int TAttackProgram::Stop()
{
    return FProgram->Terminate();
}

std::string TAttackProgram::Notes()
{
    auto rows = FDb->Rows("SELECT NOTES FROM task_items WHERE TASK_ITEM_ID = 'I1'");
    return rows.size() == 1 && rows[0][0] ? *rows[0][0] : std::string("<no row>");
}

std::string TAttackProgram::LogFile() const
{
    return ReadFile(FDir / "logs/VontrelServer0000.log");
}

TRawResponse SendRaw(std::uint16_t APort, std::string_view ABytes)
{
    TRawConnection connection(APort);
    connection.Send(ABytes);
    try {
        return connection.ReadResponse();
    } catch (const std::exception&) {
        // Only the read is covered; an exception from connecting or sending still reaches the
        // caller.
        return {};
    }
}

void TAttackTable::Add(const std::string& ACase, bool AAccepted, const std::string& AWhy)
{
    ++FCases;
    if (AAccepted) {
        ++FAccepted;
        // Non-fatal, so the remaining cases still run and are counted.
        ADD_FAILURE() << FName << ": accepted \"" << ACase << "\": " << AWhy;
    }
}

void TAttackTable::Report() const
{
    std::cout << "attack table " << FName << ": " << FCases << " cases tried, " << FAccepted << " accepted"
              << std::endl;
    // Also in the test's XML report (--gtest_output=xml), one table per test.
    testing::Test::RecordProperty("cases", static_cast<int>(FCases));
    testing::Test::RecordProperty("accepted", static_cast<int>(FAccepted));
    EXPECT_EQ(FAccepted, 0u);
    // Without this, a table whose loop ran no case would pass.
    EXPECT_GT(FCases, 0u);
}

} // namespace ow::test
