// What the program's log does when its outputs fail: the log file, standard output.
#include "HttpClient.h"
#include "ProgramRunner.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>

using namespace ow::test;
using testing::HasSubstr;

namespace {

// Runs the program with an output that fails and checks that requests are still answered and the
// exit status is 0. WriteSettings picks a free port and writes the configuration and the log
// settings, so it must come before the start. One test blocks the log file and later frees it; the
// other reads standard output through a pipe and closes it once the servers are up.
class ProgramLoggingTest : public testing::Test {
protected:
    ProgramLoggingTest() : Program(BuiltProgram(), Dir.Path()) {}

    void WriteSettings(const std::string& AVontrelIni)
    {
        Url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/Vontrel/";
        WriteFile(Dir / "OrdanawebServer.json", "{\"url\": \"" + Url + "\"}");
        WriteFile(Dir / "VontrelServer.ini", AVontrelIni);
    }

    TTempDir Dir;
    TProgramRunner Program;
    std::string Url;
};

TEST_F(ProgramLoggingTest, AnUnusableLogFileFailsNoRequestAndIsReportedOnce)
{
    // Every request line is meant for the file, whose name is a folder.
    WriteSettings("[Settings]\nmemoLogLevel=5\nFileLogLevel=5\n");
    const std::string logFile = Dir / "logs/VontrelServer0000.log";
    // A folder cannot be opened for writing, whatever the user's rights. Its name must match the
    // file of the first run, number 0000, as the settings hold no LogFileNum.
    std::filesystem::create_directories(logFile);
    Program.Start();
    ASSERT_TRUE(Program.WaitForOutput("ApiServer started at: ")) << Program.Stderr();

    for (int i = 0; i < 3; ++i) {
        auto reply = Get(Url + "auth/");
        EXPECT_EQ(reply.Status, 200) << reply.Body;
    }
    const std::string stderrText = Program.Stderr();
    EXPECT_THAT(stderrText, HasSubstr("Cannot open log file " + logFile));
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
    EXPECT_THAT(Program.Stdout(), testing::ContainsRegex(R"(\]\[2\] Cannot open log file )")) << "also in the view";

    // The folder is empty, so remove succeeds and the name is free for a real file.
    std::filesystem::remove(logFile);
    EXPECT_EQ(Get(Url + "auth/").Status, 200);
    EXPECT_THAT(ReadFile(logFile), HasSubstr("GET /Vontrel/auth/ HTTP/1.1")) << "a later line tries again";
    EXPECT_EQ(Program.Terminate(), 0);
}

TEST_F(ProgramLoggingTest, AReaderOfStandardOutputThatGoesAwayEndsNothing)
{
    WriteSettings("[Settings]\nmemoLogLevel=5\n");
    const int output = Program.StartPiped();
    // Read until the servers are up, as `| head` would, then go away.
    std::string seen;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen.find("ApiServer started at: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is checked even while the program writes
        // nothing.
        if (::poll(&ready, 1, 100) > 0) {
            ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, std::size_t(n));
        }
    }
    ::close(output);
    ASSERT_THAT(seen, HasSubstr("ApiServer started at: "));

    // Each request writes log lines to the closed pipe.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Get(Url + "auth/").Status, 200);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends a process.
    EXPECT_TRUE(Program.Running());
    EXPECT_EQ(Program.Terminate(), 0);
}

} // namespace
