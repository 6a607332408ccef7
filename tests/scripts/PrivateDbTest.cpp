// scripts/private-db: each test starts a server of its own in a fresh folder and stops it.
#include "ScriptRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <mysql.h>
#include <mysqld_error.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using ow::test::ReadFile;
using ow::test::RunScript;
using ow::test::SourceDir;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

using TRows = std::vector<std::vector<std::optional<std::string>>>;

// One Connector/C connection; every call records the server's error number (0 on success).
class TClient {
public:
    TClient() : FMysql(mysql_init(nullptr)) {}
    ~TClient() { mysql_close(FMysql); }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // AHost is "127.0.0.1:port" for TCP or a socket path.
    bool Connect(const std::string& AHost, const std::string& AUser, const std::string& APassword,
                 const char* ADatabase = nullptr)
    {
        // The options must be set before mysql_real_connect, which uses them. The timeout keeps a
        // server that does not answer from stalling a test.
        unsigned timeout = 5;
        mysql_optionsv(FMysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_optionsv(FMysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        MYSQL* ok;
        // A leading slash marks a socket path; AHost must not be empty, since front() needs a
        // character. The protocol is set explicitly on both branches so that the library cannot
        // pick another transport than the one under test.
        if (AHost.front() == '/') {
            unsigned protocol = MYSQL_PROTOCOL_SOCKET;
            mysql_optionsv(FMysql, MYSQL_OPT_PROTOCOL, &protocol);
            ok = mysql_real_connect(FMysql, nullptr, AUser.c_str(), APassword.c_str(), ADatabase, 0,
                                    AHost.c_str(), 0);
        } else {
            unsigned protocol = MYSQL_PROTOCOL_TCP;
            mysql_optionsv(FMysql, MYSQL_OPT_PROTOCOL, &protocol);
            auto colon = AHost.rfind(':');
            ok = mysql_real_connect(FMysql, AHost.substr(0, colon).c_str(), AUser.c_str(), APassword.c_str(),
                                    ADatabase, unsigned(std::stoul(AHost.substr(colon + 1))), nullptr, 0);
        }
        Error = ok ? 0 : mysql_errno(FMysql);
        return ok != nullptr;
    }

    // Runs one statement and returns its rows as text, with nullopt for SQL NULL. When the server
    // refuses the statement the rows are empty and Error is set, so a caller that must tell this
    // from an empty result checks Error.
    TRows Query(const std::string& ASql)
    {
        TRows rows;
        if (mysql_query(FMysql, ASql.c_str()) != 0) {
            Error = mysql_errno(FMysql);
            return rows;
        }
        Error = 0;
        MYSQL_RES* result = mysql_store_result(FMysql);
        if (!result)
            return rows;
        unsigned columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            // The lengths belong to the row just fetched and let a value contain NUL bytes.
            auto* lengths = mysql_fetch_lengths(result);
            auto& out = rows.emplace_back();
            for (unsigned i = 0; i < columns; ++i)
                out.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
        }
        mysql_free_result(result);
        return rows;
    }

    // Gives the text of a one-row, one-column result. A refused query, another shape or SQL NULL
    // yields a marker text, so a comparison fails readably instead of reading past the rows.
    std::string Value(const std::string& ASql)
    {
        auto rows = Query(ASql);
        return rows.size() == 1 && rows[0].size() == 1 && rows[0][0] ? *rows[0][0] : "<no single value>";
    }

    std::string Message() { return mysql_error(FMysql); }

    // Describes the latest Connect or Query and is overwritten by the next, so read it before
    // using the client again.
    unsigned Error = 0;

private:
    MYSQL* FMysql;
};

// Two uppercase hex digits per byte, high half first: 0xAF becomes "AF", and the 64 bytes of
// SHA-512 give 128 digits. The letter case matters, because tests compare the result directly with
// the stored text.
std::string Sha512Hex(const std::string& AText)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(AText.data(), AText.size(), digest, &size, EVP_sha512(), nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < size; ++i)
        out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// True while the process runs; a zombie counts as gone.
bool Alive(const std::string& APid)
{
    // The line reads like "42 (name) S ...". The name may itself contain ") ", so the last
    // occurrence marks its end, and the state letter follows. For a process that is gone the file
    // cannot be opened, the text stays empty and the answer is false.
    std::ifstream stat("/proc/" + APid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto paren = text.rfind(") ");
    return paren != std::string::npos && text.substr(paren + 2, 1) != "Z";
}

// Permission bits including setuid, setgid and sticky, or 0 when the path cannot be examined,
// which then fails the comparisons with 0700 and 0600.
unsigned Mode(const std::string& APath)
{
    struct stat info {};
    return ::stat(APath.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A test that ends without its TearDown (Ctrl+C, or killed by ctest) must not leave its server
// and its data behind. The test holds a lock for as long as its process lives; a watcher in a
// session of its own waits for that lock, then stops the server and removes the folder. After a
// normal TearDown it finds neither.
void CleanUpWhenThisProcessEnds(const std::string& ALockFile, const std::string& ADir, const std::string& ATemp)
{
    // O_CLOEXEC is essential: the lock belongs to the open file, and a server or script that
    // inherited the descriptor would still hold it after the test has died, leaving the watcher
    // waiting.
    int lock = ::open(ALockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // kept until exit
    ASSERT_GE(lock, 0);
    // Taken before the watcher starts; otherwise the watcher could get the lock first and stop the
    // server during the test.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string script = SourceDir() + "/scripts/private-db";
    // flock waits for the lock, then runs sh. The paths arrive as $0, $1 and $2 instead of being
    // pasted into the command, so blanks or quotes in them need no escaping.
    const char* argv[] = {"flock", ALockFile.c_str(), "sh", "-c", "\"$0\" stop \"$1\"; rm -rf \"$2\"",
                          script.c_str(), ADir.c_str(), ATemp.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The standard streams go to /dev/null so that the watcher does not keep the test's output
    // pipe open after the test ends.
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own keeps Ctrl+C at the terminal from reaching the watcher along with the
    // test.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t watcher = -1;
    int spawned = posix_spawnp(&watcher, "flock", &files, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0);
}

// Fixture that runs the script's start before each test and its stop afterwards. Start() loads the
// settings from the env file into Env, and the connect helpers take address and accounts from
// there, so they follow a restart.
class PrivateDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in the helper leaves only the helper, so the macro is needed to end SetUp too.
        // The watcher comes first: from the moment a server exists, something is there to stop it.
        ASSERT_NO_FATAL_FAILURE(CleanUpWhenThisProcessEnds(Temp / "owner.lock", Dir, Temp.Path()));
        ASSERT_TRUE(Start());
    }
    // GoogleTest calls this even when SetUp failed, so stop may meet a folder whose server never
    // started.
    void TearDown() override { RunScript("private-db", {"stop", Dir}); }

    // Starts or reuses the server and reloads Env. Env is cleared before the status is checked, so
    // after a failed start no old address or password remains.
    bool Start()
    {
        auto result = RunScript("private-db", {"start", Dir});
        EXPECT_EQ(result.Status, 0) << result.Output;
        Env.clear();
        if (result.Status != 0)
            return false;
        std::ifstream in(Dir + "/env");
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            Env.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return true;
    }

    std::string Get(const std::string& AKey) const
    {
        for (const auto& [key, value] : Env)
            if (key == AKey)
                return value;
        return "<absent " + AKey + ">";
    }

    std::string Pid() const
    {
        auto text = ReadFile(Dir + "/mysqld.pid");
        return text.substr(0, text.find('\n'));
    }

    bool ConnectApp(TClient& AClient)
    {
        return AClient.Connect(Get("OW_DB_SERVER"), Get("OW_DB_APP_USER"), Get("OW_DB_APP_PASSWORD"), "ordana_web_db");
    }
    bool ConnectRoot(TClient& AClient)
    {
        return AClient.Connect(Get("OW_DB_SERVER"), Get("OW_DB_ROOT_USER"), Get("OW_DB_ROOT_PASSWORD"), "ordana_web_db");
    }

    TTempDir Temp;
    // Members are initialised in order of declaration, so Temp must stay above Dir.
    const std::string Dir = Temp / "db";
    // A list rather than a map keeps the order of the file, which tests check and index into.
    std::vector<std::pair<std::string, std::string>> Env;
};

TEST_F(PrivateDb, WritesItsSettingsAndKeepsItsSecretsToItsUser)
{
    // The order of the keys is part of the check; the restart test relies on it when it reads the
    // root password at index 2 and the program's at index 4.
    std::vector<std::string> keys;
    for (const auto& [key, value] : Env)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"OW_DB_SERVER", "OW_DB_ROOT_USER", "OW_DB_ROOT_PASSWORD", "OW_DB_APP_USER",
                                              "OW_DB_APP_PASSWORD", "OW_DB_DATABASE", "OW_DB_SOCKET"}));
    EXPECT_TRUE(std::regex_match(Get("OW_DB_SERVER"), std::regex(R"(127\.0\.0\.1:[1-9][0-9]*)"))) << Get("OW_DB_SERVER");
    EXPECT_EQ(Get("OW_DB_SOCKET"), Dir + "/mysqld.sock");
    EXPECT_GE(Get("OW_DB_ROOT_PASSWORD").size(), 32u);
    EXPECT_GE(Get("OW_DB_APP_PASSWORD").size(), 32u);
    EXPECT_NE(Get("OW_DB_ROOT_PASSWORD"), Get("OW_DB_APP_PASSWORD"));

    auto printed = RunScript("private-db", {"env", Dir});
    EXPECT_EQ(printed.Status, 0);
    EXPECT_EQ(printed.Output, ReadFile(Dir + "/env"));

    EXPECT_EQ(Mode(Dir), 0700u);
    for (const char* file : {"env", "root.password", "app.password", "client.cnf"})
        EXPECT_EQ(Mode(Dir + "/" + file), 0600u) << file;

    // What the server actually does, whatever option files the machine has.
    TClient root;
    ASSERT_TRUE(root.Connect(Get("OW_DB_SOCKET"), "root", Get("OW_DB_ROOT_PASSWORD"))) << root.Message();
    auto rows = root.Query("SELECT @@bind_address, @@port, @@skip_name_resolve, @@character_set_server, @@datadir");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "127.0.0.1");
    EXPECT_EQ("127.0.0.1:" + rows[0][1].value_or(""), Get("OW_DB_SERVER"));
    EXPECT_EQ(rows[0][2], "1");
    EXPECT_EQ(rows[0][3], "utf8mb4");
    EXPECT_EQ(rows[0][4], Dir + "/data/");
    EXPECT_EQ(root.Value("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                         "WHERE SCHEMA_NAME = 'ordana_web_db'"),
              "utf8mb4_general_ci");
}

TEST_F(PrivateDb, AccountsNeedTheirPasswordsAndTheProgramsAccountOnlyItsTables)
{
    struct TLogin {
        const char* Name;
        std::string Host, User, Password;
        unsigned Error;
    };
    const std::string tcp = Get("OW_DB_SERVER"), socket = Get("OW_DB_SOCKET");
    const std::string rootPassword = Get("OW_DB_ROOT_PASSWORD"), appPassword = Get("OW_DB_APP_PASSWORD");
    const TLogin logins[] = {
        {"root over TCP", tcp, "root", rootPassword, 0},
        {"root over the socket", socket, "root", rootPassword, 0},
        {"program over TCP", tcp, "ordana", appPassword, 0},
        {"root without password, TCP", tcp, "root", "", ER_ACCESS_DENIED_ERROR},
        {"root without password, socket", socket, "root", "", ER_ACCESS_DENIED_ERROR},
        {"root with the program's password", tcp, "root", appPassword, ER_ACCESS_DENIED_ERROR},
        {"program with root's password", tcp, "ordana", rootPassword, ER_ACCESS_DENIED_ERROR},
        {"anonymous", tcp, "", "", ER_ACCESS_DENIED_ERROR},
        {"anonymous, socket", socket, "", "", ER_ACCESS_DENIED_ERROR},
    };
    for (const auto& login : logins) {
        SCOPED_TRACE(login.Name);
        TClient client;
        // The return value is ignored because most of these logins must fail; Error tells whether
        // they failed for the expected reason.
        client.Connect(login.Host, login.User, login.Password);
        EXPECT_EQ(client.Error, login.Error) << client.Message();
    }

    // Nothing else can log in, whatever addresses the server may listen on later.
    TClient root;
    ASSERT_TRUE(ConnectRoot(root)) << root.Message();
    // IS NOT TRUE also keeps accounts whose account_locked entry is absent, where JSON_VALUE gives
    // NULL; comparing with false would drop them.
    auto accounts = root.Query("SELECT CONCAT(User, '@', Host) FROM mysql.global_priv "
                               "WHERE JSON_VALUE(Priv, '$.account_locked') IS NOT TRUE ORDER BY 1");
    EXPECT_EQ(accounts, (TRows{{"ordana@127.0.0.1"}, {"root@127.0.0.1"}, {"root@localhost"}}));

    struct TStatement {
        const char* Sql;
        unsigned Error;
    };
    // The program may read both tables and change NOTES in task_items; the error numbers tell a
    // refused table from a refused database.
    const TStatement statements[] = {
        {"SELECT * FROM users", 0},
        {"SELECT * FROM task_items WHERE PROJECT_ID = 'P1' ORDER BY TASK_ID, TASK_ITEM_ID", 0},
        {"UPDATE task_items SET NOTES = NOTES WHERE TASK_ITEM_ID = 'I1'", 0},
        {"UPDATE users SET STATUS = 'ACTIVE'", ER_TABLEACCESS_DENIED_ERROR},
        {"DELETE FROM task_items", ER_TABLEACCESS_DENIED_ERROR},
        {"INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID) VALUES ('X', 'X', 'X')", ER_TABLEACCESS_DENIED_ERROR},
        {"DROP TABLE task_items", ER_TABLEACCESS_DENIED_ERROR},
        {"SELECT * FROM mysql.global_priv", ER_TABLEACCESS_DENIED_ERROR},
        {"CREATE DATABASE other", ER_DBACCESS_DENIED_ERROR},
    };
    TClient app;
    ASSERT_TRUE(ConnectApp(app)) << app.Message();
    for (const auto& statement : statements) {
        SCOPED_TRACE(statement.Sql);
        app.Query(statement.Sql);
        EXPECT_EQ(app.Error, statement.Error) << app.Message();
    }
}

TEST_F(PrivateDb, DemoUsersAreTheOnesTheReadmeNames)
{
    TClient app;
    ASSERT_TRUE(ConnectApp(app)) << app.Message();
    // Typed in another letter case, as a login may be.
    auto rows = app.Query("SELECT NAME, PASSWORD, STATUS, PERSPECTIVE_ID, EMAIL, QB_ID, ACCESS_TYPE FROM users "
                          "WHERE USER_NAME = 'DEMO'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Demo User");
    // The stored hash covers the display name followed by the password: the two literals join to
    // "Demo Userdemo".
    EXPECT_EQ(rows[0][1], Sha512Hex("Demo User" "demo"));
    EXPECT_EQ(rows[0][2], "ACTIVE");
    for (std::size_t i = 3; i < rows[0].size(); ++i)
        EXPECT_TRUE(rows[0][i] && !rows[0][i]->empty()) << i;

    rows = app.Query("SELECT NAME, PASSWORD, STATUS FROM users WHERE USER_NAME = 'locked'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], Sha512Hex(rows[0][0].value_or("") + "demo"));
    EXPECT_NE(rows[0][2], "ACTIVE");

    EXPECT_EQ(app.Value("SELECT COUNT(DISTINCT PROJECT_ID) FROM task_items"), "3");
    // Loaded as UTF-8: a text read in another character set would not match.
    EXPECT_EQ(app.Value("SELECT COUNT(*) FROM task_items WHERE ISSUE LIKE '%caf\xc3\xa9 project%'"), "1");
}

TEST_F(PrivateDb, StartingAgainReusesTheServerAndARestartKeepsTheData)
{
    const std::string pid = Pid(), server = Get("OW_DB_SERVER");
    const auto env = Env;
    {
        TClient app, root;
        ASSERT_TRUE(ConnectApp(app)) << app.Message();
        ASSERT_TRUE(ConnectRoot(root)) << root.Message();
        app.Query("UPDATE task_items SET NOTES = 'edited' WHERE TASK_ITEM_ID = 'I1'");
        ASSERT_EQ(app.Error, 0u) << app.Message();
        root.Query("UPDATE users SET PASSWORD = 'spoilt' WHERE USER_NAME = 'demo'");
        ASSERT_EQ(root.Error, 0u) << root.Message();
    }
    ASSERT_TRUE(Start());
    // The same pid shows that the second start found the running server and did not replace it.
    EXPECT_EQ(Pid(), pid);
    EXPECT_EQ(Env, env);

    auto stop = RunScript("private-db", {"stop", Dir});
    ASSERT_EQ(stop.Status, 0) << stop.Output;
    ASSERT_TRUE(Start());
    EXPECT_NE(Pid(), pid);
    EXPECT_EQ(Get("OW_DB_ROOT_PASSWORD"), env[2].second);
    EXPECT_EQ(Get("OW_DB_APP_PASSWORD"), env[4].second);

    TClient app;
    ASSERT_TRUE(ConnectApp(app)) << app.Message();
    // Demo users are restored at every start; task rows keep what the web app saved.
    EXPECT_EQ(app.Value("SELECT PASSWORD FROM users WHERE USER_NAME = 'demo'"), Sha512Hex("Demo Userdemo"));
    EXPECT_EQ(app.Value("SELECT NOTES FROM task_items WHERE TASK_ITEM_ID = 'I1'"), "edited");
    EXPECT_EQ(app.Value("SELECT COUNT(*) FROM users"), "2");
    EXPECT_EQ(app.Value("SELECT COUNT(*) FROM task_items"), "12");
}

TEST_F(PrivateDb, StopEndsItsOwnServerOnly)
{
    const std::string pid = Pid();
    auto stop = RunScript("private-db", {"stop", Dir});
    ASSERT_EQ(stop.Status, 0) << stop.Output;
    // Checked at once, so stop has to wait for the process to end before it returns.
    EXPECT_FALSE(Alive(pid));
    EXPECT_NE(::access((Dir + "/mysqld.sock").c_str(), F_OK), 0);

    stop = RunScript("private-db", {"stop", Dir});
    EXPECT_EQ(stop.Status, 0) << stop.Output;

    // A stale pid file that names a live process of someone else: this test.
    WriteFile(Dir + "/mysqld.pid", std::to_string(::getpid()) + "\n");
    // If stop went by the number alone it would signal this very process. It must succeed and
    // leave the process running, and the next start must record a pid of its own.
    stop = RunScript("private-db", {"stop", Dir});
    EXPECT_EQ(stop.Status, 0) << stop.Output;
    ASSERT_TRUE(Start());
    EXPECT_NE(Pid(), std::to_string(::getpid()));
    EXPECT_TRUE(Alive(Pid()));
}

TEST_F(PrivateDb, SchemaAndDemoLoadTwiceIntoADatabaseOfTheirOwn)
{
    TClient root;
    ASSERT_TRUE(root.Connect(Get("OW_DB_SOCKET"), "root", Get("OW_DB_ROOT_PASSWORD"))) << root.Message();
    root.Query("CREATE DATABASE schema_twice");
    ASSERT_EQ(root.Error, 0u) << root.Message();
    const std::string checksum = "CHECKSUM TABLE schema_twice.users, schema_twice.task_items";
    std::vector<TRows> sums;
    // The second round loads both files over the result of the first. Equal checksums show that
    // the contents came out the same.
    for (int round = 0; round < 2; ++round) {
        for (const char* file : {"schema.sql", "demo.sql"}) {
            std::string command = "mariadb --defaults-file='" + Dir + "/client.cnf' schema_twice <'" + SourceDir() +
                                  "/db/" + file + "' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << file;
        }
        sums.push_back(root.Query(checksum));
        ASSERT_EQ(root.Error, 0u) << root.Message();
    }
    EXPECT_EQ(sums[0], sums[1]);
    // Finds 'demo' although the letter case differs, and exactly once: the collation ignores case
    // and the second load added no duplicate.
    EXPECT_EQ(root.Value("SELECT COUNT(*) FROM schema_twice.users WHERE USER_NAME = 'dEmO'"), "1");
    EXPECT_EQ(root.Value("SELECT COUNT(*) FROM information_schema.tables WHERE TABLE_SCHEMA = 'schema_twice'"), "2");
}

} // namespace
