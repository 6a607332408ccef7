// The auth service as clients and operators see it: the built program, headless in a folder of
// its own and started from another working folder (so its settings files are found beside it),
// against a database of the test's own on the real MariaDB.
#include "platform/crypto/Base64Url.h"

#include "HttpClient.h"
#include "NodeTool.h"
#include "PoolSettings.h"
#include "ProgramRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "TlsTestFiles.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include <sys/stat.h>

using namespace ow::test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

namespace {

// Goes into the settings of the started program and to the independent verifier, which must agree
// for a token to pass.
const std::string Secret = "test-secret-of-this-suite-0123456789";

// The framework's error body, to the byte.
std::string ErrorBody(const std::string& ACode, const std::string& AMessage)
{
    // AMessage is put in as it is, so quotes must come already escaped for JSON, as the callers do
    // for \"password\". Line ends are CR LF and the indentation is four blanks a level.
    return "{\r\n    \"error\": {\r\n        \"code\": \"" + ACode + "\",\r\n        \"message\": \"" + AMessage +
           "\"\r\n    }\r\n}";
}

// Keeps the token as sent, for use in requests, beside its decoded parts. The JSON objects
// preserve the member order, which some checks rely on.
struct TToken {
    std::string Text;
    boost::json::object Header;
    boost::json::object Claims;
};

// The token of a Login answer, its two JSON parts decoded (member order kept).
TToken TokenOf(const THttpReply& AReply)
{
    TToken token;
    // parse() and at() throw if the body is no JSON object with a "value", so the callers check
    // for status 200 first.
    token.Text = std::string(boost::json::parse(AReply.Body).at("value").as_string());
    const auto first = token.Text.find('.');
    const auto second = token.Text.find('.', first + 1);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(token.Text.find('='), std::string::npos) << "base64url without padding";
    token.Header = boost::json::parse(*ow::crypto::Base64UrlDecode(token.Text.substr(0, first))).as_object();
    // The length second - first - 1 leaves out both dots: with dots at 3 and 8 the part has 4
    // characters. The signature is not checked here; the test with the independent library does
    // that.
    token.Claims =
        boost::json::parse(*ow::crypto::Base64UrlDecode(token.Text.substr(first + 1, second - first - 1))).as_object();
    return token;
}

// Returns the names in document order, so that a matcher can check the order as well as the set.
std::vector<std::string> Keys(const boost::json::object& AObject)
{
    std::vector<std::string> keys;
    for (const auto& member : AObject)
        keys.emplace_back(member.key());
    return keys;
}

// Whole seconds, like the "iat" claim, so the two can be compared directly.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Drives a real process over HTTP. SetUp() fills the database, a test calls StartProgram(), which
// writes the settings files and waits for the start line, and then Login() or Post() sends
// requests while NewLogLines() returns what they logged.
class AuthServiceTest : public TPoolSettingTest {
protected:
    // Program takes the path of Dir, so Dir has to stay declared before it: members are
    // initialised in the order of declaration.
    AuthServiceTest() : Program(BuiltProgram(), Dir.Path()) {}

    void SetUp() override
    {
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
        // Digests made by the database itself, not by the code under test.
        Db->Exec("INSERT INTO users VALUES "
                 "(1, 'jane', UPPER(SHA2(CONCAT('Jane Roe', 'pw-1'), 512)), 'Jane Roe', 'ACTIVE', 7, "
                 "'jane@example.com', 'QB-7', 'admin'), "
                 "(2, 'old', UPPER(SHA2(CONCAT('Old Timer', 'pw-2'), 512)), 'Old Timer', 'LOCKED', 1, NULL, NULL, NULL), "
                 "(3, 'o''neil', UPPER(SHA2(CONCAT('Pat O''Neil', 'pw-3'), 512)), 'Pat O''Neil', 'ACTIVE', NULL, NULL, "
                 "NULL, NULL), "
                 "(4, 'lower', UPPER(SHA2(CONCAT('Lo Wer', 'pw-4'), 512)), 'Lo Wer', 'active', 1, NULL, NULL, NULL), "
                 "(5, 'zo\xc3\xab', UPPER(SHA2(CONCAT('Zo\xc3\xab \xc3\x9cnal', 'p\xc3\xa4ss'), 512)), "
                 "'Zo\xc3\xab \xc3\x9cnal', 'ACTIVE', 2, 'zoe@example.com', '', 'user')");
    }

    // Starts the program with every log line on its standard output.
    // AScheme "https": with the two TLS files of AExtraMembers.
    void StartProgram(const std::string& ADatabaseServer = {}, const std::string& AScheme = "http",
                      const std::string& AExtraMembers = {})
    {
        // Choosing a free port at each start keeps the programs of different tests apart. The URL
        // ends in a slash, and the paths appended to it have none in front.
        Url = AScheme + "://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        // AExtraMembers follows the last member directly, so a text that is not empty must begin
        // with a comma.
        WriteFile(Dir / "OrdanawebServer.json",
                  "{\"url\": \"" + Url + "\", \"jwtTokenSecret\": \"" + Secret + "\"" + AExtraMembers + "}");
        WriteVontrelIni(ADatabaseServer);
        Program.Start();
        // Requests sent before this line appears could find no listener. On failure the program's
        // own output is shown, as it holds the reason for a failed start.
        ASSERT_TRUE(Program.WaitForOutput("ApiServer started at")) << Program.Stderr() << Program.Stdout();
    }
    // Also called while the program runs, to move it to another database server between two
    // requests.
    void WriteVontrelIni(const std::string& ADatabaseServer = {})
    {
        WriteFile(Dir / "VontrelServer.ini",
                  "[Settings]\nmemoLogLevel=5\n" + Db->SettingsSection(ADatabaseServer, PoolSize()));
    }

    THttpReply Post(const std::string& AOperation, const std::string& ABody)
    {
        THttpCall call;
        call.Method = "POST";
        call.Url = Url + "auth/AuthService/" + AOperation;
        call.Headers = {"Content-Type: application/json"};
        call.Body = ABody;
        // Stays empty for plain HTTP; the HTTPS test sets it to the certificate that its client is
        // to trust.
        call.CaFile = CaFile;
        return Send(call);
    }
    THttpReply Login(const std::string& AUser, const std::string& APassword)
    {
        // The serializer escapes quotes and control characters, so the service receives the names
        // exactly as the cases spell them, line breaks included.
        return Post("Login", boost::json::serialize(boost::json::object{{"user", AUser}, {"password", APassword}}));
    }

    // The log lines since the last call, as "<level> <text>".
    std::vector<std::string> NewLogLines()
    {
        // Replaces the stamp by the level alone: "[2026-01-01 10:00:00.000][5] text" becomes "5
        // text". A line without a stamp passes unchanged.
        static const std::regex stamp(R"(^\[[0-9-]{10} [0-9:.]{12}\]\[([0-9]+)\] ?)");
        auto lines = Program.StdoutLines();
        std::vector<std::string> result;
        for (std::size_t i = FSeenLines; i < lines.size(); ++i)
            result.push_back(std::regex_replace(lines[i], stamp, "$1 "));
        // The lines are handed out once. Calling the method and dropping its result therefore
        // skips what was logged so far, as tests do after the start.
        FSeenLines = lines.size();
        return result;
    }

    TTempDir Dir;
    TProgramRunner Program;
    std::unique_ptr<TTestDatabase> Db;
    std::string Url;
    std::string CaFile;  // for an https Url

private:
    // The number of output lines already handed out, counted from the start of the output.
    std::size_t FSeenLines = 0;
};

TEST_P(AuthServiceTest, LoginAnswersEveryCaseWithItsStatusBodyAndLogLines)
{
    StartProgram();
    // Drops the start-up lines, so the first case sees the lines of its own request alone.
    NewLogLines();
    // Starts with its level, as NewLogLines() gives it. The refusal line repeats the request
    // without the level, hence the substr(2) in the table.
    const std::string request = "5 POST /Vontrel/auth/AuthService/Login HTTP/1.1";
    // An empty Log means that the lines are not compared for that case; the check for the password
    // still applies. The order of the status and password checks shows in the case with both
    // wrong, which gets the message about the status.
    const struct {
        const char* Name;
        std::string User;
        std::string Password;
        int Status;
        std::string Body;  // for refusals
        std::vector<std::string> Log;
    } refusals[] = {
        {"no such user", "nobody", "pw", 401, ErrorBody("Unauthorized", "User does not exist!"),
         {request, "5 TAuthDatabase.DataModuleCreate", "3 AuthService.Login - User: \"nobody\"",
          "1 AuthService.CheckUser - User: \"nobody\"", "2 Login Error: User does not exist!",
          "5 401 Unauthorized on " + request.substr(2)}},
        {"not active", "old", "pw-2", 401, ErrorBody("Unauthorized", "User not active!"),
         {request, "5 TAuthDatabase.DataModuleCreate", "3 AuthService.Login - User: \"old\"",
          "1 AuthService.CheckUser - User: \"old\"", "2 Login Error: User not active!",
          "5 401 Unauthorized on " + request.substr(2)}},
        {"not active, wrong password: status comes first", "old", "wrong", 401,
         ErrorBody("Unauthorized", "User not active!"), {}},
        {"status is case-sensitive", "lower", "pw-4", 401, ErrorBody("Unauthorized", "User not active!"), {}},
        {"wrong password", "jane", "pw-1 ", 401, ErrorBody("Unauthorized", "Invalid username or password"),
         {request, "5 TAuthDatabase.DataModuleCreate", "3 AuthService.Login - User: \"jane\"",
          "1 AuthService.CheckUser - User: \"jane\"", "2 Login Error: Invalid username or password",
          "5 401 Unauthorized on " + request.substr(2)}},
        {"quote in the name is looked up literally", "x' OR '1'='1", "pw", 401,
         ErrorBody("Unauthorized", "User does not exist!"), {}},
        {"control characters cannot forge log lines", "eve\r\n[2026-01-01 00:00:00.000][1] forged", "pw", 401,
         ErrorBody("Unauthorized", "User does not exist!"),
         {request, "5 TAuthDatabase.DataModuleCreate",
          "3 AuthService.Login - User: \"eve%0D%0A[2026-01-01 00:00:00.000][1] forged\"",
          "1 AuthService.CheckUser - User: \"eve%0D%0A[2026-01-01 00:00:00.000][1] forged\"",
          "2 Login Error: User does not exist!", "5 401 Unauthorized on " + request.substr(2)}},
        {"nor line separators or C1 controls", "eve\xe2\x80\xa9\xc2\x85", "pw", 401,
         ErrorBody("Unauthorized", "User does not exist!"),
         {request, "5 TAuthDatabase.DataModuleCreate", "3 AuthService.Login - User: \"eve%E2%80%A9%C2%85\"",
          "1 AuthService.CheckUser - User: \"eve%E2%80%A9%C2%85\"", "2 Login Error: User does not exist!",
          "5 401 Unauthorized on " + request.substr(2)}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.Name);
        auto reply = Login(c.User, c.Password);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body, c.Body);
        EXPECT_EQ(reply.Header("Content-Type"), "application/json");
        // Read for each case, even where no lines are expected, because they would otherwise be
        // counted to the next one.
        auto log = NewLogLines();
        if (!c.Log.empty()) {
            EXPECT_EQ(log, c.Log);
        }
        // Every text contains the empty string, so an empty password would match each line; the
        // control character stands in for it.
        EXPECT_THAT(log, Not(Contains(HasSubstr(c.Password.empty() ? "\x01" : c.Password)))) << "no password logged";
    }

    auto missing = Post("Login", R"({"user": "jane"})");
    // A parameter that is absent is refused before the login code, so it gets 400 where wrong
    // credentials get 401.
    EXPECT_EQ(missing.Status, 400);
    EXPECT_EQ(missing.Body, ErrorBody("MissingParameter", "Missing value for parameter \\\"password\\\""));
    EXPECT_THAT(NewLogLines(), Not(Contains(StartsWith("3 AuthService.Login")))) << "the operation does not run";

    // Identity holds the claims taken from the user's row and the settings. The id and the two
    // times change with each login and are checked separately.
    const struct {
        const char* Name;
        std::string User;
        std::string Password;
        boost::json::object Identity;
    } accepted[] = {
        {"active user", "jane", "pw-1",
         {{"user_name", "jane"}, {"user_fullname", "Jane Roe"}, {"user_id", "1"}, {"user_perspective_id", "7"},
          {"user_status", "ACTIVE"}, {"user_email", "jane@example.com"}, {"user_qb_id", "QB-7"},
          {"user_access_type", "admin"}, {"qb_enabled", false}}},
        {"name matched without regard to case is carried as typed", "JaNe", "pw-1",
         {{"user_name", "JaNe"}, {"user_fullname", "Jane Roe"}, {"user_id", "1"}, {"user_perspective_id", "7"},
          {"user_status", "ACTIVE"}, {"user_email", "jane@example.com"}, {"user_qb_id", "QB-7"},
          {"user_access_type", "admin"}, {"qb_enabled", false}}},
        {"NULL columns give empty texts", "o'neil", "pw-3",
         {{"user_name", "o'neil"}, {"user_fullname", "Pat O'Neil"}, {"user_id", "3"}, {"user_perspective_id", ""},
          {"user_status", "ACTIVE"}, {"user_email", ""}, {"user_qb_id", ""}, {"user_access_type", ""},
          {"qb_enabled", false}}},
        {"digest over the UTF-8 bytes of name and password", "zo\xc3\xab", "p\xc3\xa4ss",
         {{"user_name", "zo\xc3\xab"}, {"user_fullname", "Zo\xc3\xab \xc3\x9cnal"}, {"user_id", "5"},
          {"user_perspective_id", "2"}, {"user_status", "ACTIVE"}, {"user_email", "zoe@example.com"},
          {"user_qb_id", ""}, {"user_access_type", "user"}, {"qb_enabled", false}}},
    };
    std::vector<std::string> ids;
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.Name);
        // Taken before the request, so that "iat" must lie between this moment and the one after
        // the reply.
        const auto before = Now();
        auto reply = Login(c.User, c.Password);
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        // "eyJ" is how base64url spells the start of a JSON object whose first name begins with a
        // letter.
        EXPECT_THAT(reply.Body, StartsWith("{\r\n    \"value\": \"eyJ"));
        const TToken token = TokenOf(reply);
        // Compared as text, which fixes the order of the two members as well as their values.
        EXPECT_EQ(boost::json::serialize(token.Header), R"({"typ":"JWT","alg":"HS256"})");
        // ElementsAre also fails on an additional claim, so a new one has to be entered here.
        EXPECT_THAT(Keys(token.Claims),
                    ElementsAre("jti", "iat", "exp", "user_name", "user_fullname", "user_id", "user_perspective_id",
                                "user_status", "user_email", "user_qb_id", "user_access_type", "qb_enabled"));
        const std::string jti(token.Claims.at("jti").as_string());
        // The form of a random UUID, version 4, in lower case: the third group begins with 4 and
        // the fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(jti, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << jti;
        ids.push_back(jti);
        const auto iat = token.Claims.at("iat").as_int64();
        EXPECT_GE(iat, before);
        EXPECT_LE(iat, Now());
        // The token lives for 24 hours: an "iat" of 1000 needs an "exp" of 87400.
        EXPECT_EQ(token.Claims.at("exp").as_int64() - iat, 86400);
        // The comparison includes the JSON type: user_id is the text "1", not a number, and
        // qb_enabled is a boolean.
        for (const auto& member : c.Identity)
            EXPECT_EQ(token.Claims.at(member.key()), member.value()) << member.key();
        EXPECT_EQ(NewLogLines(), (std::vector<std::string>{request, "5 TAuthDatabase.DataModuleCreate",
                                                           "3 AuthService.Login - User: \"" + c.User + "\"",
                                                           "1 AuthService.CheckUser - User: \"" + c.User + "\"",
                                                           "1 AuthDB.SetLoginAuditEntry: \"" + c.User + "\""}));
    }
    // The first two logins are the same user in two spellings, so the ids differ by login and not
    // merely by user.
    EXPECT_NE(ids[0], ids[1]) << "every token has an id of its own";
}

TEST_P(AuthServiceTest, ATokenIsValidForAnIndependentLibraryAndForTheApiHost)
{
    StartProgram();
    auto reply = Login("jane", "pw-1");
    ASSERT_EQ(reply.Status, 200);
    const TToken token = TokenOf(reply);

    // The script gets the token as its argument and the secret through the environment. It prints
    // the header and payload that it verified, which are then compared with what this test decoded
    // itself.
    const std::string verify = OW_JOSE_DIR "/verify.mjs";
    auto checked = RunNode(verify, {token.Text}, {"OW_JWT_SECRET=" + Secret});
    ASSERT_EQ(checked.Status, 0) << checked.Output;
    const auto verified = boost::json::parse(checked.Output).as_object();
    EXPECT_EQ(verified.at("header"), token.Header);
    EXPECT_EQ(verified.at("payload"), token.Claims);
    // One more character in the secret must make the same token fail, which shows that the success
    // above came from checking the signature.
    auto forged = RunNode(verify, {token.Text}, {"OW_JWT_SECRET=" + Secret + "x"});
    EXPECT_EQ(forged.Status, 1);
    EXPECT_THAT(forged.Output, HasSubstr("ERR_JWS_SIGNATURE_VERIFICATION_FAILED"));

    THttpCall call;
    call.Url = Url + "api/ApiService/GetProjectTasks?projectId=1";
    // The same call is sent without and then with the token, so the token is the one difference
    // between the two answers.
    EXPECT_EQ(Send(call).Status, 401);
    call.Headers = {"Authorization: Bearer " + token.Text};
    auto api = Send(call);
    // Anything but 401 shows that the token was accepted. What the operation itself answers is not
    // examined, as its tables are not part of this database.
    EXPECT_NE(api.Status, 401) << api.Body;
    EXPECT_NE(api.Header("www-authenticate"), "Bearer");
}

TEST_P(AuthServiceTest, OverHttpsALoginAndItsTokenWorkWithAVerifyingClient)
{
    const auto pem = MakeSelfSignedPem();
    // The files must be in place before the program starts. The settings name them relative to the
    // program's folder, while the client below gets the full path.
    std::filesystem::create_directory(Dir / "tls");
    WriteFile(Dir / "tls/server.crt", pem.Certificate);
    // The mode set next leaves the key readable by its owner alone, and the check for an empty
    // error output depends on that.
    WriteFile(Dir / "tls/server.key", pem.Key);
    ::chmod((Dir / "tls/server.key").c_str(), 0600);
    // A self-signed certificate is its own issuer, so the client can verify the server by trusting
    // this very file.
    CaFile = Dir / "tls/server.crt";
    StartProgram({}, "https", R"(, "tlsCertificateFile": "tls/server.crt", "tlsPrivateKeyFile": "tls/server.key")");
    // Nothing was read since the start, so these are the start-up lines, where the program reports
    // its settings. They name the key file but must not show its contents.
    const auto report = NewLogLines();
    EXPECT_THAT(report, Contains("1 -- tlsCertificateFile: tls/server.crt"));
    EXPECT_THAT(report, Contains("1 -- tlsPrivateKeyFile: tls/server.key"));
    EXPECT_THAT(Program.Stdout(), Not(HasSubstr("PRIVATE KEY")));
    EXPECT_EQ(Program.Stderr(), "") << "the key is readable by its owner only: no warning";

    auto reply = Login("jane", "pw-1");
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(Login("jane", "wrong").Status, 401);
    THttpCall call;
    call.Url = Url + "api/ApiService/GetProjectTasks?projectId=1";
    call.CaFile = CaFile;
    call.Headers = {"Authorization: Bearer " + TokenOf(reply).Text};
    auto api = Send(call);
    EXPECT_NE(api.Status, 401) << api.Body;  // the token is taken; the task database is not set up here
    // The same port asked in plain HTTP says what to use instead.
    auto plain = Get("http" + Url.substr(5) + "auth/swaggerui");
    // The request above went to the same host and port: substr(5) cuts "https" off the URL and
    // "http" takes its place.
    EXPECT_EQ(plain.Status, 400);
    EXPECT_EQ(plain.Body, "This port speaks HTTPS: use an https:// URL.\n");
}

TEST_P(AuthServiceTest, SettingsFileChangesTakeEffectAtTheNextRequest)
{
    // Started once for the whole test. The files are rewritten while it runs, so a value read just
    // once at the start would fail the later cases.
    StartProgram();
    // The status is 200 in each of these cases; a client learns of a mismatch from the "error"
    // member. An exact match is needed, down to a trailing blank and the letter case.
    const struct {
        const char* Name;
        std::optional<std::string> Settings;  // "OrdanawebServer.ini"; none: no file
        std::string Body;
        std::string Answer;
    } versions[] = {
        {"no settings file", std::nullopt, R"({"ClientVersion": "1.0"})",
         "{\r\n    \"webClientVersion\": \"\",\r\n    \"error\": \"webClientVersion is not configured.\"\r\n}"},
        {"equal", "[Settings]\nwebClientVersion=2.4.1\n", R"({"ClientVersion": "2.4.1"})",
         "{\r\n    \"webClientVersion\": \"2.4.1\"\r\n}"},
        {"bound through value", "[Settings]\nwebClientVersion=2.4.1\n", R"({"value": "2.4.1"})",
         "{\r\n    \"webClientVersion\": \"2.4.1\"\r\n}"},
        {"trailing blank differs", "[Settings]\nwebClientVersion=2.4.1\n", R"({"ClientVersion": "2.4.1 "})",
         "{\r\n    \"webClientVersion\": \"2.4.1\",\r\n    \"error\": \"Your browser is running an old version of the "
         "app.\\r\\nPlease click below to reload.\"\r\n}"},
        {"letter case differs", "[Settings]\nwebClientVersion=v2\n", R"({"ClientVersion": "V2"})",
         "{\r\n    \"webClientVersion\": \"v2\",\r\n    \"error\": \"Your browser is running an old version of the "
         "app.\\r\\nPlease click below to reload.\"\r\n}"},
        {"empty value", "[Settings]\nwebClientVersion=\n", R"({"ClientVersion": ""})",
         "{\r\n    \"webClientVersion\": \"\",\r\n    \"error\": \"webClientVersion is not configured.\"\r\n}"},
    };
    for (const auto& c : versions) {
        SCOPED_TRACE(c.Name);
        // Without this the file of the case before would still be there for a case that wants
        // none.
        std::filesystem::remove(Dir / "OrdanawebServer.ini");
        if (c.Settings)
            WriteFile(Dir / "OrdanawebServer.ini", *c.Settings);
        auto reply = Post("VerifyVersion", c.Body);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(reply.Body, c.Answer);
    }
    // Neither "ClientVersion" nor "value" is given here. An empty text counts as given, as the
    // last case of the table shows.
    auto missing = Post("VerifyVersion", "{}");
    EXPECT_EQ(missing.Status, 400);
    EXPECT_EQ(missing.Body, ErrorBody("MissingParameter", "Missing value for parameter \\\"ClientVersion\\\""));

    // The value is read as a number and any but zero enables it: "0x10" is 16 and gives true,
    // while "yes" is no number and gives false.
    for (auto [value, expected] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"yes", false},
                                   std::pair{"0x10", true}}) {
        SCOPED_TRACE(value);
        WriteFile(Dir / "OrdanawebServer.ini", std::string("[Quickbooks]\nEnabled=") + value + "\n");
        auto reply = Login("jane", "pw-1");
        ASSERT_EQ(reply.Status, 200);
        EXPECT_EQ(TokenOf(reply).Claims.at("qb_enabled"), expected);
    }

    const TClosedPort closed;
    // With a pool, the logins above may have left an open connection to the old server. The 500
    // shows that it is not used once the file names another.
    WriteVontrelIni(closed.Address());
    EXPECT_EQ(Login("jane", "pw-1").Status, 500) << "a new server in the settings file is used at once";
    WriteVontrelIni();
    EXPECT_EQ(Login("jane", "pw-1").Status, 200);
}

TEST_P(AuthServiceTest, WithTheDatabaseDownLoginAnswers500AndWorksOnceItIsBack)
{
    // The forwarder will open the very address that the program is given now, so the database can
    // come back without a change of settings.
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    TClosedPort port;
    // The start itself must succeed with the database down, since StartProgram() waits for the
    // line that reports it.
    StartProgram(port.Address());
    NewLogLines();

    auto reply = Login("jane", "pw-1");
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Body, ErrorBody("Exception", "Login failed: Unable to connect to the database."));
    const auto log = NewLogLines();
    // The complete sequence is checked. The reason for the failure goes to the log, while the
    // client gets a general text without the server's address.
    EXPECT_THAT(log, ElementsAre("5 POST /Vontrel/auth/AuthService/Login HTTP/1.1", "5 TAuthDatabase.DataModuleCreate",
                                 StartsWith("2 --TAuthDatabase.DataModuleCreate -Error connecting to database: Can't "
                                            "connect to server on '127.0.0.1'"),
                                 "3 AuthService.Login - User: \"jane\"", "1 AuthService.CheckUser - User: \"jane\"",
                                 StartsWith("1 Login failed due to database error: Can't connect to server on")));

    auto version = Post("VerifyVersion", R"({"ClientVersion": "1"})");
    EXPECT_EQ(version.Status, 200) << "the version check needs no database";

    // From here the configured address leads to the real database, and the next login has to
    // connect anew.
    path.Start(port);
    EXPECT_EQ(Login("jane", "pw-1").Status, 200) << "no restart needed";
    // The login was answered by the process that met the failure, which has neither ended nor been
    // started again.
    EXPECT_TRUE(Program.Running());
}

TEST_P(AuthServiceTest, TheAuthHostDocumentsBothOperations)
{
    StartProgram();
    auto document = Get(Url + "auth/openapi/swagger.json");
    ASSERT_EQ(document.Status, 200);
    const auto paths = boost::json::parse(document.Body).at("paths").as_object();
    // A superset check, so the document may list further paths without failing the test.
    EXPECT_THAT(Keys(paths), IsSupersetOf({"/AuthService/Login", "/AuthService/VerifyVersion"}));
    EXPECT_TRUE(paths.at("/AuthService/Login").as_object().contains("post"));

    TTempDir folder;
    // The validator reads a file, so the served document is stored unchanged. Its exit status of 0
    // means that it accepted the document.
    WriteFile(folder / "swagger.json", document.Body);
    auto validated = RunNode(OW_OPENAPI_TOOLS_DIR "/validate.js", {folder / "swagger.json"});
    EXPECT_EQ(validated.Status, 0) << validated.Output;
}

// Runs each test of the suite with both pool settings. The value reaches the started program
// through PoolSize() in WriteVontrelIni(), so the answers and log lines expected above must be the
// same with and without a pool.
OW_INSTANTIATE_WITH_AND_WITHOUT_POOL(AuthServiceTest);

} // namespace
