// The built program, run headless from another working folder in a folder of its own.
#include "HttpClient.h"
#include "ProgramRunner.h"
#include "RawConnection.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

using namespace ow::test;

namespace {

// Another program holding a port on every address.
class TListeningSocket {
public:
    // One IPv6 socket with IPV6_V6ONLY off covers the IPv4 addresses too; it is set explicitly
    // because the default depends on the system. A failure is kept in Ok and not thrown, since for
    // FreePortIsFree a port in use is an answer and not an error.
    explicit TListeningSocket(int APort) : FFd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        int no = 0;
        ::setsockopt(FFd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(APort));
        Ok = ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(FFd, 1) == 0;
    }
    ~TListeningSocket() { ::close(FFd); }
    bool Ok = false;

private:
    int FFd;
};

bool FreePortIsFree(int APort)
{
    // The temporary socket is closed at the end of this statement, so asking does not keep the
    // port.
    return TListeningSocket(APort).Ok;
}

// Time stamps vary; the rest of a line must match to the byte.
std::string Normalize(const std::string& ALine)
{
    // Static, so the expression is compiled once and not for each line. It is anchored to the
    // start: a line without a stamp, such as "AuthServer started at: ...", comes back unchanged.
    static const std::regex stamp(R"(^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\])");
    return std::regex_replace(ALine, stamp, "[ts]");
}

std::vector<std::string> Normalize(const std::vector<std::string>& ALines)
{
    std::vector<std::string> out;
    for (const auto& line : ALines)
        out.push_back(Normalize(line));
    return out;
}

// An empty line gives an empty string, and the CR LF at the end of the text adds none: "a\r\n\r\n"
// gives "a" and "". A rest without CR LF fails the test and is left out.
std::vector<std::string> SplitCrLf(const std::string& AText)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < AText.size()) {
        auto end = AText.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every log file line ends in CR LF";
        // Leaving here is needed: npos + 2 wraps round to 1, and the loop would start over near
        // the beginning.
        if (end == std::string::npos)
            break;
        lines.push_back(AText.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

class ProgramStartTest : public testing::Test {
protected:
    ProgramStartTest() : Program(BuiltProgram(), Dir.Path()) {}

    void WriteConfig(const std::string& AExtraMembers = "")
    {
        // The text in AExtraMembers follows the url directly, so it must be empty or begin with a
        // comma.
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        WriteFile(Dir / "OrdanawebServer.json", "{\"url\": \"" + Url + "\"" + AExtraMembers + "}");
    }

    // Declared before Program, whose constructor is given its path, and therefore destroyed after
    // it.
    TTempDir Dir;
    TProgramRunner Program;
    std::string Url;
};

// The lines that open the log of a start whose configuration sets nothing but the url, in the form
// Normalize leaves them. ASettingsReport is the part that depends on the ini files. AFolder must
// end in "/", as the file names are appended to it directly.
std::vector<std::string> StartReport(const std::string& AFolder, const std::string& AUrl,
                                     const std::vector<std::string>& ASettingsReport)
{
    // The serialized url is the same whatever the file says; the file's own url shows up later, in
    // the "-- url:" line. Secrets appear as "xxxxxxxx" even when they are defaults. Empty strings
    // are empty lines, which carry no stamp.
    std::vector<std::string> lines = {
        "[ts][1] --TServerConfig.Create - start",
        "[ts][1] --ServerConfigSerialize: null",
        "[ts][1] --TServerConfig.Create - end",
        "[ts][1] --LoadServerConfig - start",
        "[ts][1] -- Config file: " + AFolder + "OrdanawebServer.json",
        "[ts][1] -- Config file found.",
        "[ts][1] --TServerConfig.Create - start",
        "[ts][1] --ServerConfigSerialize: {\"url\":\"http://localhost:2004/Vontrel/\",\"jwtTokenSecret\":\"xxxxxxxx\","
        "\"adminPassword\":\"xxxxxxxx\",\"webAppFolder\":\"static\",\"reportsFolder\":\"static/\"}",
        "[ts][1] --TServerConfig.Create - end",
        "[ts][1] -- localConfig loaded from config file",
        "[ts][1] -- serverConfig.Free - called",
        "[ts][1] -- serverConfig := localConfig - called",
        "[ts][1] --- Server Config Values ---",
        "[ts][1] -- url: " + AUrl + " [from config]",
        "[ts][1] -- adminPassword: xxxxxxxx [default]",
        "[ts][1] -- jwtTokenSecret: xxxxxxxx [default]",
        "[ts][1] -- webAppFolder: static [default]",
        "[ts][1] -- serverConfig.reportsFolder: static/",
        "[ts][1] --LoadServerConfig - end",
        "[ts][1] *******************************************************",
        "[ts][1] *                  OrdanawebServer                   *",
        "[ts][1]                   Version: 0.9.11.0               ",
        "",
        "[ts][1] *******************************************************",
        "",
        "[ts][1] iniFile: " + AFolder + "OrdanawebServer.ini",
        "",
        "[ts][1] --- Settings ---",
    };
    lines.insert(lines.end(), ASettingsReport.begin(), ASettingsReport.end());
    lines.push_back("");
    return lines;
}

// Fewer lines than ACount come back as they are, so output that is too short shows as a difference
// and is not read past its end.
std::vector<std::string> Head(const std::vector<std::string>& ALines, std::size_t ACount)
{
    return {ALines.begin(), ALines.begin() + std::min(ACount, ALines.size())};
}

TEST_F(ProgramStartTest, WithoutSettingsFilesReportsEveryDefault)
{
    WriteConfig();
    Program.Start();
    // Waits for the last line of the settings report, so that all the lines compared below have
    // been written.
    ASSERT_TRUE(Program.WaitForOutput("----Database->Password: ")) << Program.Stderr();
    const auto expected = StartReport(Dir.Path(), Url,
                                      {"[ts][1] --Settings->memoLogLevel: Entry not found - default: 3",
                                       "[ts][1] --Settings->fileLogLevel: Entry not found - default: 4",
                                       "",
                                       "[ts][1] --Settings->LogFileNum: Entry not found",
                                       "[ts][1] --- Database ---",
                                       "[ts][1] --Database->Server: Entry not found",
                                       "[ts][1] ----Database->Database: Entry not found",
                                       "[ts][1] ----Database->Username: Entry not found",
                                       "[ts][1] ----Database->Password: Entry not found"});
    // Only the head is compared, since the lines of the starting hosts follow and may or may not
    // be there yet.
    EXPECT_EQ(Head(Normalize(Program.StdoutLines()), expected.size()), expected);
    EXPECT_EQ(Program.Terminate(), 0);
    EXPECT_EQ(Program.Stderr(), "");

    // The log file holds the same lines, each ended by CR LF.
    auto logged = Normalize(SplitCrLf(ReadFile(Dir / "logs/VontrelServer0000.log")));
    EXPECT_EQ(Head(logged, expected.size()), expected);
    // The run counter: without an entry the run takes number 0 for its log file,
    // VontrelServer0000.log, and stores 1 for the next.
    EXPECT_THAT(ReadFile(Dir / "VontrelServer.ini"), testing::MatchesRegex("\\[Settings\\]\r?\nLogFileNum=1\r?\n"));
}

TEST_F(ProgramStartTest, ReportsTheSettingsFileAndKeepsTheThresholdsApart)
{
    WriteConfig();
    // Memo threshold 0 keeps every log line off standard output; the file still gets them.
    WriteFile(Dir / "VontrelServer.ini", "[settings]\r\nmemologlevel =  0 \r\nFileLogLevel=1\r\nLogFileNum=0x0A\r\n");
    // The two files disagree on purpose. The report shows the values of this one: 2, 5 and, for
    // LogFileNum, 7 - 1 = 6. What takes effect comes from VontrelServer.ini: memo threshold 0,
    // file threshold 1 and number 0x0A, which is 10 and gives VontrelServer0010.log.
    WriteFile(Dir / "OrdanawebServer.ini",
              "[Settings]\nmemologlevel=2\nFileLogLevel=\"5\"\nLogFileNum=7\n"
              "[Database]\nServer=db.local:3307\nDatabase=tasks\nUsername=\nPassword=secret\n");
    Program.Start();
    const std::string logFile = Dir / "logs/VontrelServer0010.log";
    // The report does not reach standard output in this test, so there is no line to wait for
    // there and the file is polled instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The last line of the report: "adminPassword" of the configuration comes much earlier.
    while ((!std::filesystem::exists(logFile) || ReadFile(logFile).find("Database->Password") == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An entry that is present but empty, "Username=", is reported like a missing one. The quotes
    // around the 5 are dropped, and the password is masked.
    const auto expected = StartReport(Dir.Path(), Url,
                                      {"[ts][1] --Settings->memoLogLevel: 2",
                                       "[ts][1] --Settings->fileLogLevel: 5",
                                       "",
                                       "[ts][1] --Settings->LogFileNum: 6",
                                       "[ts][1] --- Database ---",
                                       "[ts][1] --Database->Server: db.local:3307",
                                       "[ts][1] ----Database->Database: tasks",
                                       "[ts][1] ----Database->Username: Entry not found",
                                       "[ts][1] ----Database->Password: xxxxxxxx"});
    EXPECT_EQ(Head(Normalize(SplitCrLf(ReadFile(logFile))), expected.size()), expected);
    EXPECT_EQ(Program.Terminate(), 0);
    // Log lines begin with the "[" of their stamp. The lines without a stamp that announce the
    // servers may still appear.
    for (const auto& line : Program.StdoutLines())
        EXPECT_THAT(line, testing::Not(testing::StartsWith("[")));
    // 0x0A + 1, written back in decimal, with the CR LF line end the file already had.
    EXPECT_THAT(ReadFile(Dir / "VontrelServer.ini"), testing::HasSubstr("LogFileNum=11\r\n"));
    EXPECT_THAT(ReadFile(logFile), testing::Not(testing::HasSubstr("secret")));
}

TEST_F(ProgramStartTest, StartsTheThreeHostsOnOnePortAndStopsThemAtClose)
{
    const int port = FreePort();
    Url = "http://localhost:" + std::to_string(port) + "/Vontrel";  // no trailing "/"
    ow::test::TTempDir web;
    WriteFile(web / "index.html", "<h1>tasks</h1>");
    WriteFile(Dir / "OrdanawebServer.json",
              "{\"url\": \"" + Url + "\", \"webAppFolder\": \"" + web.Path() + "\"}");
    Program.Start();
    ASSERT_TRUE(Program.WaitForOutput("ApiServer started at: ")) << Program.Stderr();

    auto lines = Normalize(Program.StdoutLines());
    auto from = std::find(lines.begin(), lines.end(), "[ts][1] ----Database->Password: Entry not found");
    ASSERT_NE(from, lines.end());
    // Skips the password line and the empty line that closes the report. The comparison then runs
    // to the end of the output, so any further line fails it.
    EXPECT_EQ(std::vector<std::string>(from + 2, lines.end()),
              (std::vector<std::string>{
                  "[ts][1] Auth server module listening at \"" + Url + "/auth\"",
                  "[ts][1] API XDataServer.ModelName=Api",
                  "[ts][1] Api server module listening at \"" + Url + "/api\"",
                  "[ts][1] App server module listening at \"" + Url + "/app\", rootDir: " + web.Path(),
                  "[ts][1] Exe=" + Program.Executable(),
                  "AuthServer started at: " + Url + "/auth",
                  "ApiServer started at: " + Url + "/api",
              }));

    // The requests use the numeric address although the configured url says localhost; the hosts
    // are told apart by the path.
    const std::string local = "http://127.0.0.1:" + std::to_string(port) + "/Vontrel/";
    THttpCall preflight;
    preflight.Method = "OPTIONS";
    preflight.Url = local + "api/ApiService/GetProjectTasks";
    preflight.Headers = {"Access-Control-Request-Method: GET"};
    // A preflight is answered without a token, while the GET after it is turned away with 401 for
    // lack of one.
    EXPECT_EQ(Send(preflight).Status, 200);
    EXPECT_EQ(Get(local + "api/ApiService/GetProjectTasks?projectId=1").Status, 401);
    EXPECT_EQ(Get(local + "api/swaggerui").Status, 200);
    EXPECT_EQ(Get(local + "auth/openapi/swagger.json").Status, 200);
    EXPECT_EQ(Get(local + "app/").Body, "<h1>tasks</h1>");

    EXPECT_EQ(Program.Terminate(), 0);
    EXPECT_EQ(Program.Stderr(), "");
    // Every listener is gone with the program: the port is free again.
    EXPECT_THROW(Get(local + "auth/"), std::exception);
    EXPECT_EQ(FreePortIsFree(port), true);
}

TEST_F(ProgramStartTest, StopClosesThePortAtOnceAndASecondSignalCutsSlowReaders)
{
    const int port = FreePort();
    ow::test::TTempDir web;
    // 64 MiB is far more than the socket buffers hold, so the transfer stays unfinished while the
    // client does not read.
    WriteFile(web / "big.bin", std::string(64 * 1024 * 1024, 'b'));
    WriteFile(Dir / "OrdanawebServer.json", "{\"url\": \"http://localhost:" + std::to_string(port) +
                                                "/Vontrel/\", \"webAppFolder\": \"" + web.Path() + "\"}");
    Program.Start();
    ASSERT_TRUE(Program.WaitForOutput("ApiServer started at: ")) << Program.Stderr();
    TRawConnection reader(static_cast<std::uint16_t>(port));
    reader.SetReceiveBuffer(4096);
    ASSERT_TRUE(reader.Send("GET /Vontrel/app/big.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    // The answer must be under way before the signal; otherwise there would be no slow reader to
    // wait for.
    ASSERT_TRUE(reader.DataArrives(std::chrono::seconds(10)));

    const auto signalled = std::chrono::steady_clock::now();
    Program.Signal(SIGTERM);
    // Every host stops at once: the port refuses new clients while the reader is given time.
    auto refused = [&] {
        try {
            TRawConnection probe(static_cast<std::uint16_t>(port));
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    };
    const auto deadline = signalled + std::chrono::seconds(10);
    // The signal is handled in the program's own time, so the port is polled until it refuses.
    while (!refused() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(refused()) << "the port stayed open";
    EXPECT_TRUE(Program.Running()) << "the reader was not given its drain time";

    Program.Signal(SIGTERM);
    // Cutting the reader off still counts as an orderly end, with status 0.
    EXPECT_EQ(Program.WaitForExit(), 0);
    // The drain takes 5 s; the second signal ends it at once.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(4));
    EXPECT_EQ(Program.Stderr(), "");
}

// Where Error is null, the text of the message is left open and just its form is checked: one
// line, ended by a line feed.
struct TFailureCase {
    const char* Name;
    const char* Json;          // null: a valid configuration
    const char* OrdanawebIni;  // null: none
    const char* Error;         // expected on standard error
};

TEST_F(ProgramStartTest, AFailedStartTickExitsWithStatusOne)
{
    const TFailureCase cases[] = {
        {"LogFileNum not an integer", nullptr, "[Settings]\nLogFileNum=7a\n", "'7a' is not a valid integer value\n"},
        {"configuration not JSON", "{\"url\": ", nullptr, nullptr},
        {"configuration not an object", "null", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TProgramRunner program(BuiltProgram(), dir.Path());
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        WriteFile(dir / "OrdanawebServer.json", c.Json ? c.Json : "{\"url\": \"" + Url + "\"}");
        if (c.OrdanawebIni)
            WriteFile(dir / "OrdanawebServer.ini", c.OrdanawebIni);
        program.Start();
        // No signal is sent: the program has to end by itself.
        EXPECT_EQ(program.WaitForExit(), 1);
        const std::string error = program.Stderr();
        if (c.Error) {
            EXPECT_EQ(error, c.Error);
        }
        EXPECT_THAT(error, testing::EndsWith("\n"));
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        // A configuration that cannot be read must stop the program before it reports any values.
        // With a valid one the report may already be there, so nothing is claimed for that case.
        if (c.Json) {
            EXPECT_THAT(program.Stdout(), testing::Not(testing::HasSubstr("--- Server Config Values ---")));
        }
    }
}

// The hosts start in the order auth, API, app. A taken port or a missing certificate stops the
// auth host, so nothing has listened yet; an empty token secret lets the auth host listen and
// stops the API host.
TEST_F(ProgramStartTest, AHostThatCannotStartStopsTheLaterOnesAndWritesNoStatusLines)
{
    // The defaults of Scheme and Error let the rows that need neither leave them out.
    const struct {
        const char* Name;
        bool TakePort;
        const char* ExtraMembers;
        const char* LastListening;  // the last host that listened, or null
        const char* Scheme = "http";
        const char* Error = nullptr;  // more of the message, after the dir's path
    } cases[] = {
        {"auth port taken", true, "", nullptr},
        {"no token secret", false, ", \"jwtTokenSecret\": \"\"", "Auth server module listening"},
        // Relative to the executable's folder, not to the working folder.
        {"https without its certificate", false,
         ", \"tlsCertificateFile\": \"tls/missing.crt\", \"tlsPrivateKeyFile\": \"tls/missing.key\"", nullptr,
         "https", "tls/missing.crt\" cannot be read: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TProgramRunner program(BuiltProgram(), dir.Path());
        const int port = FreePort();
        const std::string url = std::string(c.Scheme) + "://localhost:" + std::to_string(port) + "/Vontrel/";
        WriteFile(dir / "OrdanawebServer.json", "{\"url\": \"" + url + "\"" + c.ExtraMembers + "}");
        // Holds the port to the end of this round, past the program's exit, and stays empty in the
        // cases that need the port free.
        std::optional<TListeningSocket> taken;
        if (c.TakePort)
            taken.emplace(port);
        program.Start();
        EXPECT_EQ(program.WaitForExit(), 1);
        const std::string out = program.Stdout();
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("started at")));
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("Exe=")));
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("App server module")));
        if (c.LastListening) {
            EXPECT_THAT(out, testing::HasSubstr(c.LastListening));
            EXPECT_THAT(out, testing::Not(testing::HasSubstr("Api server module listening")));
            EXPECT_THAT(program.Stderr(), testing::HasSubstr("token secret is not specified"));
        } else {
            EXPECT_THAT(out, testing::Not(testing::HasSubstr("API XDataServer.ModelName")));
            // When the first host fails, the message names the url it could not serve.
            EXPECT_THAT(program.Stderr(), testing::HasSubstr(url + "auth"));
        }
        if (c.Error) {
            const std::string error = program.Stderr();
            // The path is given in full, from the executable's folder, although the configuration
            // holds it as a relative one.
            EXPECT_THAT(error, testing::EndsWith(dir.Path() + c.Error));
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        }
    }
}

TEST_F(ProgramStartTest, UnwritableRunCounterStopsTheProgramBeforeItStarts)
{
    WriteConfig();
    WriteFile(Dir / "VontrelServer.ini", "[Settings]\nLogFileNum=3\n");
    // The file can still be read, so the program gets its number 3; what fails is writing the next
    // number back.
    ASSERT_EQ(::chmod((Dir / "VontrelServer.ini").c_str(), 0444), 0);
    Program.Start();
    EXPECT_EQ(Program.WaitForExit(), 1);
    // The "/" binds tighter than "+", so the path is built first and then joined to the text.
    EXPECT_EQ(Program.Stderr(), "Unable to write to " + Dir / "VontrelServer.ini" + "\n");
    // The counter is written before the first line of the report, so neither standard output nor a
    // log file with number 3 gets anything.
    EXPECT_EQ(Program.Stdout(), "");
    EXPECT_FALSE(std::filesystem::exists(Dir / "logs/VontrelServer0003.log"));
}

} // namespace
