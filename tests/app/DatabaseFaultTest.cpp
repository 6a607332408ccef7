// The program while its database fails: a MariaDB server of the test's own, killed under load and
// started again; a server that accepts and never answers; a link cut in the middle of a large
// project. The program must answer every request, never hang, and never restart.
#include "HttpClient.h"
#include "ProgramRunner.h"
#include "ScriptRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include "platform/db/DbConnection.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace ow::test;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using TClock = std::chrono::steady_clock;

namespace {

// Runs the built program as a child process against databases that fail in three ways, and checks
// the status, body and duration of its replies. The fixture writes the settings files, starts the
// program and turns a request kind into an HTTP call; Run sends the call and records it as a
// TOutcome. One test drives Run from the TLoad threads around a kill and restart of TOwnServer,
// one swaps the settings to TBlackHole and back, and one puts a forwarder that cuts in front of
// the database. StartProgram must come before LogIn and LogIn before API calls, since they fill
// Url and Token.
const std::string Secret = "test-secret-of-the-fault-tests-0123456789";
// Taken from the default of the program's own time-outs, so that the limits in the tests follow
// when that default changes.
const auto ConnectTimeout = ow::db::TDbTimeouts{}.Connect;

// Replies are compared to the byte, so the CR LF line ends and the four-space steps matter. Both
// texts go in without JSON escaping: pass none with a quote or a backslash.
std::string ErrorBody(const std::string& ACode, const std::string& AMessage)
{
    return "{\r\n    \"error\": {\r\n        \"code\": \"" + ACode + "\",\r\n        \"message\": \"" + AMessage +
           "\"\r\n    }\r\n}";
}

// Login puts one fixed text in place of the database's own message, so its body can be compared as
// a whole.
const std::string LoginDown = ErrorBody("Exception", "Login failed: Unable to connect to the database.");
// API errors carry the message of the driver, which differs by fault. This is ErrorBody for
// "DbError" up to the opening quote of the message, for use as a prefix.
const std::string ApiErrorStart = "{\r\n    \"error\": {\r\n        \"code\": \"DbError\",\r\n        \"message\": \"";

std::string DatabaseSection(const std::string& AServer, const std::string& ADatabase, const std::string& AUser,
                            const std::string& APassword)
{
    return "[Database]\nServer=" + AServer + "\nDatabase=" + ADatabase + "\nUsername=" + AUser +
           "\nPassword=" + APassword + "\n";
}

// Reads the process state from /proc. A killed process stays there as a zombie, state Z, until its
// parent collects it; it holds no port any more, so it counts as dead.
bool Alive(pid_t APid)
{
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string line;
    // No such entry: the process has ended and been collected.
    if (!std::getline(stat, line))
        return false;
    // The command name stands in parentheses and may itself hold spaces or a ")", so the search
    // runs from the end. In "812 (mariadbd) S 1" it finds the ") " and the state is the S two
    // characters on.
    auto state = line.rfind(") ");
    return state != std::string::npos && line.compare(state + 2, 1, "Z") != 0;
}

// A MariaDB server of the test's own (scripts/private-db in a temporary folder), stopped when the
// test ends. Its program account reads users and reads and updates task rows of the demo data.
class TOwnServer {
public:
    TOwnServer()
    {
        // A constructor cannot use ASSERT, which returns from the function; an exception ends the
        // test instead.
        auto result = RunScript("private-db", {"start", FDir.Path()});
        if (result.Status != 0)
            throw std::runtime_error("private-db start failed: " + result.Output);
        ReadEnv();
    }
    ~TOwnServer() { RunScript("private-db", {"stop", FDir.Path()}); }
    TOwnServer(const TOwnServer&) = delete;
    TOwnServer& operator=(const TOwnServer&) = delete;

    // SIGKILL, and back once the process is gone.
    void Kill()
    {
        // Read at each kill, since a server that was started again has another process id.
        const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(FDir / "mysqld.pid")));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // kill() returns before the process has ended, and until then its port may still take
        // connections. The test expects every request begun after Kill returns to be refused, so
        // the wait is needed.
        const auto deadline = TClock::now() + 30s;
        while (Alive(pid) && TClock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(Alive(pid));
    }
    // On the port it had, and back once it answers.
    void Restart()
    {
        // The port must stay the same: the program's settings files still name the old one and are
        // not written again after a restart.
        auto result = RunScript("private-db", {"start", FDir.Path()}, {"OW_DB_PORT=" + Port()});
        ASSERT_EQ(result.Status, 0) << result.Output;
        ReadEnv();
    }

    std::string Port() const { return FEnv.at("OW_DB_SERVER").substr(FEnv.at("OW_DB_SERVER").rfind(':') + 1); }
    std::string Section() const
    {
        return DatabaseSection(FEnv.at("OW_DB_SERVER"), FEnv.at("OW_DB_DATABASE"), FEnv.at("OW_DB_APP_USER"),
                               FEnv.at("OW_DB_APP_PASSWORD"));
    }

private:
    // Shell assignments of plain values (ports, hex passwords, names).
    void ReadEnv()
    {
        // Splits at the first "=", so a value may hold more of them; a line without one is
        // skipped. A second read overwrites entries of the same name, which is how Restart takes
        // over new values.
        std::istringstream lines(ReadFile(FDir / "env"));
        for (std::string line; std::getline(lines, line);)
            if (auto equals = line.find('='); equals != std::string::npos)
                FEnv[line.substr(0, equals)] = line.substr(equals + 1);
    }

    // The destructor's body stops the server before the members are destroyed, so the folder still
    // exists while the server shuts down.
    TTempDir FDir;
    std::map<std::string, std::string> FEnv;
};

// A port on loopback whose kernel completes every connection and nobody reads: a database server
// that hangs before its greeting.
class TBlackHole {
public:
    TBlackHole()
    {
        // The address keeps port 0, so the kernel picks a free one and getsockname reads it back.
        // Nothing accepts, so connections stay in the queue. The backlog of 512 leaves room for
        // the 56 requests of the test, even with two connects each, which makes 112.
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(FSocket, 512) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the black hole cannot listen");
        FPort = ntohs(address.sin_port);
    }
    ~TBlackHole() { ::close(FSocket); }
    TBlackHole(const TBlackHole&) = delete;
    TBlackHole& operator=(const TBlackHole&) = delete;

    std::string Server() const { return "127.0.0.1:" + std::to_string(FPort); }

private:
    int FSocket = -1;
    unsigned FPort = 0;
};

// Login goes to the auth service and needs no token; Tasks reads and Save writes through the API
// service, both with the token that LogIn stored.
enum class TKind { Login, Tasks, Save };
const char* Name(TKind AKind)
{
    switch (AKind) {
    case TKind::Login:
        return "Login";
    case TKind::Tasks:
        return "GetProjectTasks";
    case TKind::Save:
        return "SaveTaskRow";
    }
    // Reached only for a value outside the enumerators. With no default label above, a compiler
    // can warn when a new kind has no case.
    return "";
}

// One request as its client saw it. Either Status and Body come from the reply, or Failure is set
// and Status stays 0. The times come from the same steady clock as those the tests take, so the
// two can be compared.
struct TOutcome {
    TKind Kind;
    TClock::time_point Begun, Ended;
    long Status = 0;
    std::string Body;
    std::string Failure;  // the transfer failed: no answer at all
};

class DatabaseFaultTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so the program does not outlive its test. A program that was
    // still running must also exit with status 0.
    void TearDown() override
    {
        if (Program && Program->Running()) {
            EXPECT_EQ(Program->Terminate(), 0);
        }
    }

    // The program headless in a folder of its own, its auth and API services on the given
    // [Database] sections; memoLogLevel 2 keeps its output to the errors.
    void StartProgram(const std::string& AAuthDatabase, const std::string& AApiDatabase)
    {
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        // The url ends in "/" because Call appends the service paths to it directly.
        WriteFile(Dir / "OrdanawebServer.json", "{\"url\": \"" + Url + "\", \"jwtTokenSecret\": \"" + Secret + "\"}");
        PointAt(AAuthDatabase, AApiDatabase);
        Program = std::make_unique<TProgramRunner>(BuiltProgram(), Dir.Path());
        Program->Start({"--headless"});
        ASSERT_TRUE(Program->WaitForOutput("ApiServer started at")) << Program->Stderr() << Program->Stdout();
    }
    // Read at every request: no restart needed.
    void PointAt(const std::string& AAuthDatabase, const std::string& AApiDatabase)
    {
        // The auth service takes its section from the first file and the API service from the
        // second. That lets a test put just one of them behind a faulty link.
        WriteFile(Dir / "VontrelServer.ini", "[Settings]\nmemoLogLevel=2\n" + AAuthDatabase);
        WriteFile(Dir / "OrdanawebServer.ini", AApiDatabase);
    }

    // Builds the call without sending it. It only reads Url and Token, so the threads of a load
    // can share it as long as nobody logs in again meanwhile. User and password matter for Login
    // alone, AProject for Tasks alone.
    THttpCall Call(TKind AKind, const std::string& AUser, const std::string& APassword,
                   const std::string& AProject = "P1")
    {
        THttpCall call;
        // One minute is meant to exceed the answer times under test: a slow answer is then
        // measured, and a missing one ends as a Failure instead of blocking the test.
        call.TimeoutMs = 60000;
        switch (AKind) {
        case TKind::Login:
            call.Method = "POST";
            call.Url = Url + "auth/AuthService/Login";
            call.Headers = {"Content-Type: application/json"};
            call.Body = R"({"user": ")" + AUser + R"(", "password": ")" + APassword + R"("})";
            break;
        case TKind::Tasks:
            call.Url = Url + "api/ApiService/GetProjectTasks?projectId=" + AProject;
            call.Headers = {"Authorization: Bearer " + Token};
            break;
        case TKind::Save:
            call.Method = "POST";
            call.Url = Url + "api/ApiService/SaveTaskRow";
            call.Headers = {"Content-Type: application/json", "Authorization: Bearer " + Token};
            // Each save sends the same values, so the order in which parallel clients save does
            // not matter for these fields.
            call.Body = R"({"taskItemId": "I7", "application": "Server", "version": "0.9.11", "notes": "saved"})";
            break;
        }
        return call;
    }
    TOutcome Run(TKind AKind, const THttpCall& ACall)
    {
        // Catches what Send throws, because Run is called on plain threads, where an escaping
        // exception would end the whole test program. Ended is taken on both paths, so a failed
        // transfer has a duration too.
        TOutcome outcome{AKind, TClock::now(), {}, 0, {}, {}};
        try {
            auto reply = Send(ACall);
            outcome.Status = reply.Status;
            outcome.Body = std::move(reply.Body);
        } catch (const std::exception& error) {
            outcome.Failure = error.what();
        }
        outcome.Ended = TClock::now();
        return outcome;
    }
    // Needs a working database. The token is kept and used again while the database is down, so
    // that API requests fail on the database and not on a missing login.
    void LogIn(const std::string& AUser, const std::string& APassword)
    {
        auto reply = Send(Call(TKind::Login, AUser, APassword));
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        Token = std::string(boost::json::parse(reply.Body).at("value").as_string());
    }

    TTempDir Dir;
    std::unique_ptr<TProgramRunner> Program;  // before Dir goes: it runs there
    std::string Url;
    std::string Token;
};

// Clients that send requests of every kind, one after another each, until stopped.
class TLoad {
public:
    // Starts three threads for each unit of AClientsPerKind, so 3 gives nine clients. They touch
    // FStop, FLock and FOutcomes but not FClients, which is still growing while the first of them
    // run.
    TLoad(unsigned AClientsPerKind, std::function<TOutcome(TKind)> ARun)
    {
        for (unsigned i = 0; i < AClientsPerKind; ++i)
            for (TKind kind : {TKind::Login, TKind::Tasks, TKind::Save})
                FClients.emplace_back([this, kind, ARun] {
                    // The flag is looked at between requests only, so a request in flight at Stop
                    // is still finished and recorded.
                    while (!FStop) {
                        // Sent outside the lock; otherwise the clients would take turns and there
                        // would be no load.
                        TOutcome outcome = ARun(kind);
                        std::lock_guard lock(FLock);
                        FOutcomes.push_back(std::move(outcome));
                    }
                });
    }
    // Also reached when an ASSERT leaves the test early: destroying a thread that was not joined
    // would end the process.
    ~TLoad() { Stop(); }

    std::vector<TOutcome> Stop()
    {
        // May run twice, by the test and then by the destructor: joined threads are no longer
        // joinable and are passed over.
        FStop = true;
        for (auto& client : FClients)
            if (client.joinable())
                client.join();
        std::lock_guard lock(FLock);
        return FOutcomes;
    }
    // Polls until every kind has ACount requests begun at or after ASince and answered; false
    // when the deadline passes first.
    bool WaitForAnswers(TClock::time_point ASince, unsigned ACount, std::function<bool(const TOutcome&)> AFilter = {})
    {
        const auto deadline = TClock::now() + 60s;
        while (TClock::now() < deadline) {
            // Counted afresh in each round over all outcomes. A failed transfer counts as well; it
            // is the check of the outcomes afterwards that rejects it.
            std::map<TKind, unsigned> counts;
            {
                std::lock_guard lock(FLock);
                for (const auto& outcome : FOutcomes)
                    if (outcome.Begun >= ASince && (!AFilter || AFilter(outcome)))
                        ++counts[outcome.Kind];
            }
            if (counts[TKind::Login] >= ACount && counts[TKind::Tasks] >= ACount && counts[TKind::Save] >= ACount)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    // Atomic, since Stop sets it and the clients read it without taking FLock.
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<TOutcome> FOutcomes;
    std::vector<std::thread> FClients;
};

double Ms(TClock::duration ADuration)
{
    return std::chrono::duration<double, std::milli>(ADuration).count();
}

TEST_F(DatabaseFaultTest, ADatabaseKilledUnderLoadAnswers500UntilItIsBackAndNoRequestHangs)
{
    // Declared before the load and so destroyed after it: the clients have stopped by the time the
    // server goes.
    TOwnServer database;
    StartProgram(database.Section(), database.Section());
    LogIn("demo", "demo");

    TLoad load(3, [this](TKind AKind) { return Run(AKind, Call(AKind, "demo", "demo")); });
    const auto started = TClock::now();
    // Lets requests of each kind finish first, so that the kill meets a program already at work.
    ASSERT_TRUE(load.WaitForAnswers(started, 3));
    database.Kill();
    // Taken after Kill has returned, so a request begun from here on finds no server. In the same
    // way "restarting" is taken before Restart and "back" after it; between those two either
    // result is allowed.
    const auto down = TClock::now();
    // The outcomes counted here ended before "restarting" is taken, which is why at least five of
    // each kind can be demanded of whileDown at the end.
    ASSERT_TRUE(load.WaitForAnswers(down, 5));
    const auto restarting = TClock::now();
    database.Restart();
    const auto back = TClock::now();
    ASSERT_TRUE(load.WaitForAnswers(back, 3));
    const auto outcomes = load.Stop();

    std::map<TKind, unsigned> whileDown;
    std::map<TKind, TClock::duration> slowestDown;
    std::map<TKind, TClock::time_point> firstSuccess;
    for (const auto& o : outcomes) {
        SCOPED_TRACE(std::string(Name(o.Kind)) + " begun " + std::to_string(Ms(o.Begun - down)) +
                     " ms after the kill: " + std::to_string(o.Status) + " " + o.Body + o.Failure);
        ASSERT_EQ(o.Failure, "") << "every request is answered";
        // Whether the body is the error expected for this kind: the whole text for Login, the
        // prefix for the API.
        const bool failed = o.Kind == TKind::Login ? o.Body == LoginDown : o.Body.starts_with(ApiErrorStart);
        // Both ends must lie in the outage. A request begun in it but ended after the restart
        // began may have met either server state and falls to the last branch.
        if (o.Begun >= down && o.Ended <= restarting) {
            ++whileDown[o.Kind];
            slowestDown[o.Kind] = std::max(slowestDown[o.Kind], o.Ended - o.Begun);
            EXPECT_EQ(o.Status, 500);
            EXPECT_TRUE(failed);
            if (o.Kind != TKind::Login) {
                EXPECT_THAT(o.Body, HasSubstr("\"message\": \"Can't connect to server on '127.0.0.1'"));
            }
            EXPECT_LT(o.Ended - o.Begun, ConnectTimeout) << "refused at once, well within the connect time-out";
        } else if (o.Begun >= back) {
            EXPECT_EQ(o.Status, 200) << "the database is back: no restart of the program needed";
        } else {
            // In flight at the kill, or sent while the database starts again.
            EXPECT_TRUE(o.Status == 200 || (o.Status == 500 && failed));
        }
        // The outcomes stand in the order in which they were recorded, which need not be the order
        // in which they ended, so the earliest end is found by comparing.
        if (o.Status == 200 && o.Begun >= down) {
            auto [first, added] = firstSuccess.try_emplace(o.Kind, o.Ended);
            if (!added)
                first->second = std::min(first->second, o.Ended);
        }
    }
    EXPECT_TRUE(Program->Running()) << "the program never restarts";
    for (TKind kind : {TKind::Login, TKind::Tasks, TKind::Save}) {
        EXPECT_GE(whileDown[kind], 5u) << Name(kind);
        ASSERT_TRUE(firstSuccess.contains(kind)) << Name(kind);
        // Counted from the start of the restart, so it includes the time the database itself took,
        // which is printed beside it.
        const double recovery = Ms(firstSuccess[kind] - restarting);
        RecordProperty(std::string("recovery_ms_") + Name(kind), std::to_string(static_cast<long>(recovery)));
        std::cout << Name(kind) << ": " << whileDown[kind] << " answers while down, the slowest in "
                  << Ms(slowestDown[kind]) << " ms; first 200 " << recovery << " ms after the restart began (the "
                  << "database took " << Ms(back - restarting) << " ms)\n";
    }
}

TEST_F(DatabaseFaultTest, AServerThatNeverAnswersFailsEveryWorkersRequestWithinTheTimeoutsAndFreesIt)
{
    OW_REQUIRE_TEST_DB();
    TTestDatabase db;
    // The password column holds the upper-case hex SHA-512 of NAME followed by the password, here
    // of "Jane Roepw-1".
    db.Exec("INSERT INTO users (USER_ID, USER_NAME, PASSWORD, NAME, STATUS) VALUES "
            "(1, 'jane', UPPER(SHA2(CONCAT('Jane Roe', 'pw-1'), 512)), 'Jane Roe', 'ACTIVE')");
    StartProgram(db.SettingsSection(), db.SettingsSection());
    // Must come before the switch to the silent server, where no login can succeed; the Tasks
    // requests need the token.
    LogIn("jane", "pw-1");
    TBlackHole hole;
    PointAt(db.SettingsSection(hole.Server()), db.SettingsSection(hole.Server()));

    // Enough at once to hold every worker of both hosts.
    struct TWave {
        TKind Kind;
        unsigned Requests;
    };
    const TWave waves[] = {{TKind::Login, 32}, {TKind::Tasks, 24}};
    auto sendAll = [&] {
        // Sized in advance, one slot for each request: every thread writes only its own, so no
        // lock is needed and nothing moves. Kind and slot are copied into the lambda because the
        // loop variables go on changing; the rest can be references, as the threads are joined
        // before this function returns.
        std::vector<TOutcome> outcomes(32 + 24);
        std::vector<std::thread> clients;
        std::size_t next = 0;
        for (const auto& wave : waves)
            for (unsigned i = 0; i < wave.Requests; ++i, ++next)
                clients.emplace_back(
                    [&, kind = wave.Kind, slot = next] { outcomes[slot] = Run(kind, Call(kind, "jane", "pw-1")); });
        for (auto& client : clients)
            client.join();
        return outcomes;
    };

    // The module's connect at creation and the statement's own each wait one connect time-out.
    const auto limit = 2 * ConnectTimeout + 5s;
    TClock::duration slowest{};
    for (const auto& o : sendAll()) {
        slowest = std::max(slowest, o.Ended - o.Begun);
        SCOPED_TRACE(Name(o.Kind));
        EXPECT_EQ(o.Failure, "");
        EXPECT_EQ(o.Status, 500);
        if (o.Kind == TKind::Login) {
            EXPECT_EQ(o.Body, LoginDown);
        } else {
            // The TCP connect succeeds here and the wait for the greeting fails, hence another
            // message than for the refused connects of a killed server.
            EXPECT_THAT(o.Body, StartsWith(ApiErrorStart + "Lost connection to server at 'handshake: "));
        }
        EXPECT_LT(o.Ended - o.Begun, limit);
    }

    std::cout << "the slowest answer with a silent server: " << Ms(slowest) << " ms\n";

    // The same wave once more on the working server. A worker still held by the silent one would
    // leave requests queued and push them past the connect time-out.
    PointAt(db.SettingsSection(), db.SettingsSection());
    slowest = {};
    for (const auto& o : sendAll()) {
        SCOPED_TRACE(Name(o.Kind));
        slowest = std::max(slowest, o.Ended - o.Begun);
        EXPECT_EQ(o.Status, 200) << o.Body << o.Failure;
        EXPECT_LT(o.Ended - o.Begun, ConnectTimeout) << "no worker still waits on the silent server";
    }
    std::cout << "the slowest answer once the server is back: " << Ms(slowest) << " ms\n";
    EXPECT_TRUE(Program->Running());
}

TEST_F(DatabaseFaultTest, ALinkCutInTheMiddleOfALargeProjectAnswers500AndNeverAPartial200)
{
    OW_REQUIRE_TEST_DB();
    TTestDatabase db;
    db.Exec("INSERT INTO users (USER_ID, USER_NAME, PASSWORD, NAME, STATUS) VALUES "
            "(1, 'jane', UPPER(SHA2(CONCAT('Jane Roe', 'pw-1'), 512)), 'Jane Roe', 'ACTIVE')");
    // About 4 MB of rows, so that the cut below comes well inside them.
    db.Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, ISSUE, NOTES) "
            "SELECT CONCAT('L', LPAD(seq, 5, '0')), CONCAT('T', LPAD(CEIL(seq / 4), 5, '0')), 'BIG', "
            "REPEAT('i', 1000), REPEAT('n', 1000) FROM seq_1_to_2000");
    TTcpForwarder path(db.Server().Host, db.Server().Port);
    const std::uint16_t port = path.Start();
    // 262144 bytes: with more than 2000 bytes in each row, the link breaks after at most 131 of
    // the 2000 rows.
    constexpr std::uint64_t cut = 256 * 1024;
    path.CutAfter(cut);
    // Only the API service goes through the forwarder; the auth service connects directly, so the
    // cut cannot disturb LogIn.
    StartProgram(db.SettingsSection(), db.SettingsSection("127.0.0.1:" + std::to_string(port)));
    LogIn("jane", "pw-1");

    // Also when the client asks for gzip, which the whole answer would get.
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        THttpCall call = Call(TKind::Tasks, {}, {}, "BIG");
        if (gzip) {
            call.Headers.push_back("Accept-Encoding: gzip");
            // The body is compared as text below, so a compressed one has to be unpacked first.
            call.DecodeContent = true;
        }
        auto o = Run(TKind::Tasks, call);
        EXPECT_EQ(o.Failure, "") << "a whole answer, not a broken one";
        // A program that sent rows on as they arrived would have sent its 200 before the cut. A
        // 500 with a complete error body shows that the status waits until the rows have been
        // read.
        ASSERT_EQ(o.Status, 500) << o.Body.substr(0, 200);
        EXPECT_EQ(o.Body, ErrorBody("DbError", "Lost connection to server during query"));
        std::cout << (gzip ? "gzip" : "plain") << ": 500 after " << Ms(o.Ended - o.Begun) << " ms\n";
    }

    // Zero lifts the cut, so the same request can now get all its rows.
    path.CutAfter(0);
    auto whole = Run(TKind::Tasks, Call(TKind::Tasks, {}, {}, "BIG"));
    EXPECT_EQ(whole.Status, 200) << whole.Body.substr(0, 200);
    std::cout << "the next request: 200 after " << Ms(whole.Ended - whole.Begun) << " ms\n";
    // 8 * 262144 is 2097152 bytes, about half of the 4000000 that ISSUE and NOTES alone hold.
    EXPECT_GT(whole.Body.size(), 8 * cut) << "the cut came in the middle of the rows";
    // Four rows share a task id, CEIL(seq / 4), so the 2000 rows make T00001 to T00500 and the
    // count is 500.
    EXPECT_EQ(boost::json::parse(whole.Body).at("count").as_int64(), 500);
    EXPECT_TRUE(Program->Running());
}

}  // namespace
