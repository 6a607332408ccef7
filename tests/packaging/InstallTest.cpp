// Installing for service use: "cmake --install" of the build into a staging folder, the install
// step that the package runs (ow-setup --install), then the installed program headless in its
// folder, as the systemd unit runs it, through one login on a database of the test's own.
#include "HttpClient.h"
#include "ProgramRunner.h"
#include "ScriptRunner.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace ow::test;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

std::string BuildDir()
{
    const char* dir = std::getenv("OW_BUILD_DIR");
    return dir ? dir : ".";
}

std::string OwSetup() { return OW_SOURCE_DIR "/packaging/ow-setup"; }

std::string Member(const std::string& AJson, const char* AName)
{
    const auto parsed = boost::json::parse(AJson);
    const auto* value = parsed.as_object().if_contains(AName);
    return value && value->is_string() ? std::string(value->as_string()) : std::string("<none>");
}

bool CommandExists(const std::string& AName) { return RunCommand({"sh", "-c", "command -v " + AName}).Status == 0; }

TEST(Install, TheInstalledFolderRunsHeadlessThroughALoginAsTheServiceUnitRunsIt)
{
    OW_REQUIRE_TEST_DB();
    TTestDatabase db;
    db.Exec(ReadFile(OW_SOURCE_DIR "/db/demo.sql"));

    TTempDir root;
    auto install = RunCommand({"env", "DESTDIR=" + root.Path(), "cmake", "--install", BuildDir(), "--prefix", "/opt/ordanaweb"});
    ASSERT_EQ(install.Status, 0) << install.Output;
    const std::string folder = root / "opt/ordanaweb/";
    for (const char* file : {"OrdanawebServer", "ow-setup", "static/index.html", "static/js/main.js",
                             "examples/OrdanawebServer.json", "examples/VontrelServer.ini",
                             "examples/OrdanawebServer.ini"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + file)) << file;
    // The package carries no secret: each machine makes its own.
    EXPECT_FALSE(std::filesystem::exists(folder + "OrdanawebServer.json"));
    EXPECT_THAT(ReadFile(folder + "examples/OrdanawebServer.json"), testing::Not(HasSubstr("Secret")));

    auto setup = RunCommand({folder + "ow-setup", "--install", folder});
    ASSERT_EQ(setup.Status, 0) << setup.Output;
    const std::string json = ReadFile(folder + "OrdanawebServer.json");
    EXPECT_THAT(Member(json, "jwtTokenSecret"), MatchesRegex("[0-9a-f]{64}"));
    EXPECT_THAT(Member(json, "adminPassword"), MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(Member(json, "webAppFolder"), "static");
    EXPECT_EQ(std::filesystem::status(folder + "OrdanawebServer.json").permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    for (const char* file : {"VontrelServer.ini", "OrdanawebServer.ini"})
        EXPECT_EQ(std::filesystem::read_symlink(folder + file), std::filesystem::path("settings") / file);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "logs"));

    // The install step of an upgrade keeps what is there.
    const std::string ini = ReadFile(folder + "OrdanawebServer.ini");
    setup = RunCommand({folder + "ow-setup", "--install", folder});
    ASSERT_EQ(setup.Status, 0) << setup.Output;
    EXPECT_EQ(ReadFile(folder + "OrdanawebServer.json"), json);
    EXPECT_EQ(ReadFile(folder + "OrdanawebServer.ini"), ini);

    // The admin's part: the database and a port of the test's own.
    for (const char* file : {"VontrelServer.ini", "OrdanawebServer.ini"}) {
        auto set = RunCommand({OW_SOURCE_DIR "/scripts/ini-set", folder + file, "Database", "Server=" + db.Server().Server,
                        "Database=" + db.Name(), "Username=" + db.Server().User, "Password=" + db.Server().Password});
        ASSERT_EQ(set.Status, 0) << set.Output;
    }
    const std::string url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
    WriteFile(folder + "OrdanawebServer.json", std::regex_replace(json, std::regex("http://localhost:2004/Vontrel/"), url));

    TProgramRunner program(folder);
    // As the package sets it up: a user of its own owns settings/ and logs/ and may read the
    // configuration; the rest of the folder is root's. Only root can make another user.
    const bool asServiceUser = ::geteuid() == 0;
    if (asServiceUser) {
        auto prepare = RunCommand({"sh", "-c",
            "chmod 0755 " + ShellQuoted(root.Path()) + " && chown -R nobody:nogroup " + ShellQuoted(folder + "settings") + " " +
            ShellQuoted(folder + "logs") + " && chgrp nogroup " + ShellQuoted(folder + "OrdanawebServer.json")});
        ASSERT_EQ(prepare.Status, 0) << prepare.Output;
        program.SetLauncher({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    }
    program.Start();
    ASSERT_TRUE(program.WaitForOutput("App server module listening at")) << program.Stderr() << program.Stdout();

    THttpCall login;
    login.Method = "POST";
    login.Url = url + "auth/AuthService/Login";
    login.Headers = {"Content-Type: application/json"};
    login.Body = R"({"user": "demo", "password": "demo"})";
    auto reply = Send(login);
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    const std::string token = Member(reply.Body, "value");
    THttpCall tasks;
    tasks.Url = url + "api/ApiService/GetProjectTasks?projectId=P1";
    tasks.Headers = {"Authorization: Bearer " + token};
    EXPECT_EQ(Send(tasks).Status, 200);
    // The client is served from the folder, and the server names its version.
    reply = Get(url + "app/");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_THAT(reply.Body, HasSubstr("js/main.js"));
    THttpCall version;
    version.Method = "POST";
    version.Url = url + "auth/AuthService/VerifyVersion";
    version.Headers = {"Content-Type: application/json"};
    version.Body = R"({"ClientVersion": ")" OW_WEB_CLIENT_VERSION R"("})";
    reply = Send(version);
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(Member(reply.Body, "error"), "<none>") << reply.Body;

    EXPECT_EQ(program.Terminate(), 0) << program.Stderr();
    // The run counter went through the link into settings/, which the service user may write.
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "VontrelServer.ini"));
    EXPECT_THAT(ReadFile(folder + "settings/VontrelServer.ini"), HasSubstr("LogFileNum=1"));
    EXPECT_TRUE(std::filesystem::exists(folder + "logs/VontrelServer0000.log"));
    if (asServiceUser) {
        struct stat log {};
        ASSERT_EQ(::stat((folder + "logs/VontrelServer0000.log").c_str(), &log), 0);
        EXPECT_EQ(log.st_uid, ::getpwnam("nobody")->pw_uid) << "the program ran as the service user";
    }

    if (CommandExists("systemd-analyze")) {
        // Verified where it would lie: the staged folder stands in for the installed one.
        const std::string unit = ReadFile(root / "lib/systemd/system/ordanaweb.service");
        EXPECT_THAT(unit, HasSubstr("ExecStart=/opt/ordanaweb/OrdanawebServer --headless"));
        WriteFile(root / "ordanaweb.service", std::regex_replace(unit, std::regex("/opt/ordanaweb"), root / "opt/ordanaweb"));
        auto verify = RunCommand({"systemd-analyze", "verify", root / "ordanaweb.service"});
        EXPECT_EQ(verify.Status, 0) << verify.Output;
        EXPECT_EQ(verify.Output, "");
    }

    // The Debian package: the same folder at /opt/ordanaweb, the unit, the runtime libraries as
    // its dependencies, and no configuration of this build's making. Built here rather than in a
    // test of its own, as both installs write the build folder's install manifest.
    TTempDir packages;
    auto pack = RunCommand({"cpack", "--config", BuildDir() + "/CPackConfig.cmake", "-G", "DEB", "-B", packages.Path()});
    ASSERT_EQ(pack.Status, 0) << pack.Output;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(packages.Path()))
        if (entry.path().extension() == ".deb")
            deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.Output;
    auto depends = RunCommand({"dpkg-deb", "-f", deb, "Depends"});
    for (const char* package : {"perl", "adduser", "libmariadb3", "libqt6core6", "libssl3", "libboost-json1.81.0"})
        EXPECT_THAT(depends.Output, HasSubstr(package));
    auto contents = RunCommand({"dpkg-deb", "-c", deb});
    for (const char* file : {"./opt/ordanaweb/OrdanawebServer", "./opt/ordanaweb/ow-setup",
                             "./opt/ordanaweb/static/index.html", "./opt/ordanaweb/examples/OrdanawebServer.json",
                             "./lib/systemd/system/ordanaweb.service"})
        EXPECT_THAT(contents.Output, HasSubstr(file));
    EXPECT_THAT(contents.Output, testing::Not(HasSubstr("./opt/ordanaweb/OrdanawebServer.json")));
    auto postinst = RunCommand({"dpkg-deb", "-I", deb, "postinst"});
    EXPECT_THAT(postinst.Output, HasSubstr("\"$folder/ow-setup\" --install \"$folder\""));
}

// ow-setup writes only what the configuration names none of, and keeps every other byte.
TEST(OwSetup, AddsWhatIsMissingAndKeepsWhatIsNamed)
{
    struct TCase {
        const char* Name;
        std::optional<std::string> Json;  // none: no file
        std::string KeptSecret;           // "" when a new one is expected
        std::string KeptPassword;
    } cases[] = {
        {"no file", std::nullopt, "", ""},
        {"empty object", "{}", "", ""},
        {"others only, CR LF", "{\r\n  \"url\": \"http://localhost:2100/x/\"\r\n}\r\n", "", ""},
        {"secret named", R"({"jwtTokenSecret": "mine-mine-mine-mine-mine-mine-mine"})", "mine-mine-mine-mine-mine-mine-mine", ""},
        {"both named, one empty", R"({"adminPassword": "", "jwtTokenSecret": "s"})", "s", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        std::filesystem::create_directories(dir / "static/js");
        WriteFile(dir / "static/js/version.js", "export const clientVersion = '7.1.2';\n");
        if (c.Json)
            WriteFile(dir / "OrdanawebServer.json", *c.Json);
        auto run = RunCommand({OwSetup(), dir.Path()});
        ASSERT_EQ(run.Status, 0) << run.Output;
        const std::string json = ReadFile(dir / "OrdanawebServer.json");
        const bool passwordNamed = c.Json && c.Json->find("adminPassword") != std::string::npos;
        if (c.KeptSecret.empty()) {
            EXPECT_THAT(Member(json, "jwtTokenSecret"), MatchesRegex("[0-9a-f]{64}"));
        } else {
            EXPECT_EQ(Member(json, "jwtTokenSecret"), c.KeptSecret);
        }
        if (passwordNamed) {
            EXPECT_EQ(Member(json, "adminPassword"), c.KeptPassword);
        } else {
            EXPECT_THAT(Member(json, "adminPassword"), MatchesRegex("[0-9a-f]{32}"));
        }
        if (c.Json && c.Json->find("url") != std::string::npos) {
            EXPECT_THAT(json, HasSubstr("\r\n  \"url\": \"http://localhost:2100/x/\"\r\n}\r\n"));
        }
        EXPECT_EQ(ReadFile(dir / "OrdanawebServer.ini"), "[Settings]\nwebClientVersion=7.1.2\n");
    }

    struct TIniCase {
        const char* Before;
        const char* After;
    } iniCases[] = {
        {"[Database]\nServer=x\n", "[Database]\nServer=x\n[Settings]\nwebClientVersion=7.1.2\n"},
        {"[settings]\r\nwebclientversion=\r\n[Other]\r\n", "[settings]\r\nwebclientversion=7.1.2\r\n[Other]\r\n"},
        {"[Settings]\nmemoLogLevel=3\n\n[Other]\nwebClientVersion=1\n",
         "[Settings]\nmemoLogLevel=3\nwebClientVersion=7.1.2\n\n[Other]\nwebClientVersion=1\n"},
        {"[Settings]\nwebClientVersion=0.9\n", "[Settings]\nwebClientVersion=0.9\n"},
    };
    for (const auto& c : iniCases) {
        SCOPED_TRACE(c.Before);
        TTempDir dir;
        std::filesystem::create_directories(dir / "static/js");
        WriteFile(dir / "static/js/version.js", "export const clientVersion = '7.1.2';\n");
        WriteFile(dir / "OrdanawebServer.json", R"({"jwtTokenSecret": "s", "adminPassword": "p"})");
        WriteFile(dir / "OrdanawebServer.ini", c.Before);
        auto run = RunCommand({OwSetup(), dir.Path()});
        ASSERT_EQ(run.Status, 0) << run.Output;
        EXPECT_EQ(ReadFile(dir / "OrdanawebServer.ini"), c.After);
        EXPECT_EQ(ReadFile(dir / "OrdanawebServer.json"), R"({"jwtTokenSecret": "s", "adminPassword": "p"})");
    }

    // A configuration that is not a JSON object is the program's to refuse, not this tool's to
    // replace.
    TTempDir dir;
    WriteFile(dir / "OrdanawebServer.json", "[1]");
    auto run = RunCommand({OwSetup(), dir.Path()});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(ReadFile(dir / "OrdanawebServer.json"), "[1]");
}

} // namespace
