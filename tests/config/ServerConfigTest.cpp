/*
 * Loads the server configuration from files of many shapes and checks three things: the object
 * left in the global serverConfig, the exact lines logged on the way, and that secrets appear
 * there only as xxxxxxxx. The fixture gives each test a default configuration and a temporary
 * folder. Load writes the bytes, clears the captured log, runs LoadServerConfig and hands back the
 * lines. Since serverConfig and the log capture outlive a single test, the order of clearing,
 * constructing and loading decides what a test sees.
 */
#include "config/ServerConfig.h"
#include "logging/Logger.h"
#include "platform/system/Exceptions.h"

#include "CapturingAppender.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ow::config;
using ow::test::TTempDir;
using ow::test::WriteFile;
using namespace std::string_literals;

namespace {

class ServerConfigTest : public testing::Test {
protected:
    // The old configuration is released before the new one is constructed, because the constructor
    // logs whatever serverConfig holds at that moment. The log is cleared first, so the
    // constructor's own lines are still in it when a test begins; a test that compares the whole
    // log has to clear it again.
    void SetUp() override
    {
        ow::test::CaptureProcessLog().Clear();
        serverConfig.reset();
        serverConfig = std::make_unique<TServerConfig>();
    }
    void TearDown() override { serverConfig.reset(); }

    // Clears the log after writing the file, so the returned lines come from LoadServerConfig
    // alone. When the load throws, nothing is returned and the caller has to read the capture
    // itself, which still holds the lines up to the failure.
    std::vector<std::string> Load(const std::string& ABytes)
    {
        WriteFile(Path(), ABytes);
        ow::test::CaptureProcessLog().Clear();
        LoadServerConfig(Path());
        return ow::test::CaptureProcessLog().Texts();
    }
    std::string Path() const { return Dir / "OrdanawebServer.json"; }

    TTempDir Dir;
};

// Gives the lines from the values heading to the end of the log, both included. Without the
// heading, find returns the end and the result is empty.
std::vector<std::string> ValueLines(const std::vector<std::string>& ALines)
{
    auto begin = std::find(ALines.begin(), ALines.end(), "--- Server Config Values ---");
    return {begin, ALines.end()};
}

// The constructor logs the configuration in force, not the one being built. With serverConfig
// reset that is null, as the assignment happens only after make_unique has returned.
TEST_F(ServerConfigTest, FirstConstructionLogsNullThenTheConfigurationInForce)
{
    serverConfig.reset();
    ow::test::CaptureProcessLog().Clear();
    serverConfig = std::make_unique<TServerConfig>();
    EXPECT_EQ(ow::test::CaptureProcessLog().Texts(), (std::vector<std::string>{"--TServerConfig.Create - start",
                                                           "--ServerConfigSerialize: null",
                                                           "--TServerConfig.Create - end"}));
    Load(R"({"url": "http://h:1/a/"})");
    EXPECT_THAT(ow::test::CaptureProcessLog().Texts(),
                testing::Contains(R"(--ServerConfigSerialize: {"url":"http://localhost:2004/Vontrel/",)"
                                  R"("jwtTokenSecret":"xxxxxxxx","adminPassword":"xxxxxxxx",)"
                                  R"("webAppFolder":"static","reportsFolder":"static/"})"));
}

// Calls LoadServerConfig directly, since Load would create the file. No constructor lines are
// expected: a missing file is no error and builds no new object.
TEST_F(ServerConfigTest, NoFileKeepsTheDefaults)
{
    ow::test::CaptureProcessLog().Clear();
    LoadServerConfig(Path());
    EXPECT_EQ(ow::test::CaptureProcessLog().Texts(), (std::vector<std::string>{
                                     "--LoadServerConfig - start",
                                     "-- Config file: " + Path(),
                                     "-- Config file not found.",
                                     "--- Server Config Values ---",
                                     "-- url: http://localhost:2004/Vontrel/ [default]",
                                     "-- adminPassword: xxxxxxxx [default]",
                                     "-- jwtTokenSecret: xxxxxxxx [default]",
                                     "-- webAppFolder: static [default]",
                                     "-- serverConfig.reportsFolder: static/",
                                     "--LoadServerConfig - end",
                                 }));
}

TEST_F(ServerConfigTest, AFoundFileReplacesTheConfiguration)
{
    const TServerConfig* before = serverConfig.get();
    auto lines = Load(R"({"jwtTokenSecret": "another secret", "other": 5})");
    // Comparing addresses is meaningful here because the new object is built before the old one is
    // freed, as the expected log order shows, so it cannot reuse the old address.
    EXPECT_NE(serverConfig.get(), before);
    EXPECT_EQ(serverConfig->jwtTokenSecret(), "another secret");
    // The first eleven lines end with the url value. Entry 4, the serialized old configuration, is
    // compared with itself, so its text is left to the test of the first construction.
    const std::vector<std::string> head(lines.begin(), lines.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "--LoadServerConfig - start",
                        "-- Config file: " + Path(),
                        "-- Config file found.",
                        "--TServerConfig.Create - start",
                        head[4],
                        "--TServerConfig.Create - end",
                        "-- localConfig loaded from config file",
                        "-- serverConfig.Free - called",
                        "-- serverConfig := localConfig - called",
                        "--- Server Config Values ---",
                        "-- url: http://localhost:2004/Vontrel/ [default]",
                    }));
    // Index 10 is the url and 11 the adminPassword, which puts jwtTokenSecret at 12. The numeric
    // member "other" in the file is ignored rather than refused.
    EXPECT_EQ(lines[12], "-- jwtTokenSecret: xxxxxxxx [from config]");
    for (const auto& line : lines)
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("another secret")));
}

struct TFileCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Values;  // the tagged lines and the reports folder line
};

TEST_F(ServerConfigTest, FileCases)
{
    // The tag follows the value, not its presence: a file that spells out the default url still
    // gets [default], while an empty url counts as [from config]. The TLS lines appear only for an
    // https url, in whatever case the scheme is written. The UTF-16 texts need the s suffix, as a
    // plain literal would be cut at its first zero byte. In the big-endian one the surrogates D83D
    // DE00 make U+1F600, logged as the UTF-8 bytes F0 9F 98 80.
    const TFileCase cases[] = {
        {"default url given", R"({"url": "http://localhost:2004/Vontrel/"})",
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]",
          "-- serverConfig.reportsFolder: static/"}},
        {"names are case-sensitive", R"({"URL": "http://x/", "WebAppFolder": "w"})",
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]",
          "-- serverConfig.reportsFolder: static/"}},
        {"every member", R"({"url":"","jwtTokenSecret":"s","adminPassword":"p","webAppFolder":"web","reportsFolder":"r"})",
         {"-- url:  [from config]", "-- adminPassword: xxxxxxxx [from config]",
          "-- jwtTokenSecret: xxxxxxxx [from config]", "-- webAppFolder: web [from config]",
          "-- serverConfig.reportsFolder: r"}},
        {"folders only", R"({"webAppFolder": "static", "reportsFolder": "reports/"})",
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]",
          "-- serverConfig.reportsFolder: reports/"}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"webAppFolder\": \"caf\xC3\xA9\"}",
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: caf\xC3\xA9 [from config]",
          "-- serverConfig.reportsFolder: static/"}},
        {"UTF-16 LE", "\xFF\xFE{\0\"\0w\0e\0b\0A\0p\0p\0F\0o\0l\0d\0e\0r\0\"\0:\0\"\0\xE9\0\"\0}\0"s,
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: \xC3\xA9 [from config]",
          "-- serverConfig.reportsFolder: static/"}},
        {"UTF-16 BE", "\xFE\xFF\0{\0\"\0w\0e\0b\0A\0p\0p\0F\0o\0l\0d\0e\0r\0\"\0:\0\"\xD8\x3D\xDE\x00\0\"\0}"s,
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: \xF0\x9F\x98\x80 [from config]",
          "-- serverConfig.reportsFolder: static/"}},
        {"https url names the TLS files",
         R"({"url":"https://localhost:2443/V/","tlsCertificateFile":"tls/a.crt","tlsPrivateKeyFile":"/k/a.key"})",
         {"-- url: https://localhost:2443/V/ [from config]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]",
          "-- tlsCertificateFile: tls/a.crt", "-- tlsPrivateKeyFile: /k/a.key", "-- serverConfig.reportsFolder: static/"}},
        {"an https url without them, scheme in capitals", R"({"url":"HTTPS://localhost/V/"})",
         {"-- url: HTTPS://localhost/V/ [from config]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]", "-- tlsCertificateFile: ",
          "-- tlsPrivateKeyFile: ", "-- serverConfig.reportsFolder: static/"}},
        {"an http url ignores them", R"({"tlsCertificateFile":"a.crt","tlsPrivateKeyFile":"a.key"})",
         {"-- url: http://localhost:2004/Vontrel/ [default]", "-- adminPassword: xxxxxxxx [default]",
          "-- jwtTokenSecret: xxxxxxxx [default]", "-- webAppFolder: static [default]",
          "-- serverConfig.reportsFolder: static/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        serverConfig = std::make_unique<TServerConfig>();
        auto values = ValueLines(Load(c.Bytes));
        // The two extra lines are the heading and the closing "--LoadServerConfig - end", so five
        // values need seven lines. This must be an ASSERT: an empty result would make the
        // iterators below run out of range.
        ASSERT_EQ(values.size(), c.Values.size() + 2);
        EXPECT_EQ(std::vector<std::string>(values.begin() + 1, values.end() - 1), c.Values);
    }
}

TEST_F(ServerConfigTest, BadFilesFailAndKeepTheConfigurationInForce)
{
    // An existing but empty file is an error, unlike a missing one. Known members must be strings,
    // so a number or null fails the whole load. The very long line also lacks its closing quote
    // and brace, so it is invalid JSON as well as large.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"blank", " \r\n\t"},
        {"invalid JSON", "{\"url\": "},
        {"trailing garbage", "{} x"},
        {"array", "[]"},
        {"null", "null"},
        {"string", "\"url\""},
        {"member not a string", R"({"url": 2004})"},
        {"member null", R"({"webAppFolder": null})"},
        {"binary garbage", "\x00\xff\x13\x37\xfe"s},
        {"invalid UTF-8", "{\"url\": \"\xC3\x28\"}"},
        {"UTF-16 without content", "\xFF\xFE"},
        {"very long line", "{\"url\": \"" + std::string(1 << 20, 'a')},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        serverConfig = std::make_unique<TServerConfig>();
        const TServerConfig* before = serverConfig.get();
        EXPECT_THROW(Load(bytes), ow::Exception);
        EXPECT_EQ(serverConfig.get(), before);
        // The values heading must not be logged for a failed load, which shows that the failure
        // comes before any value is reported.
        EXPECT_THAT(ow::test::CaptureProcessLog().Texts(), testing::Not(testing::Contains("--- Server Config Values ---")));
    }
    // The loop already covers the throw for this text; here the message is checked to name the
    // offending member in quotes.
    try {
        Load(R"({"url": 2004})");
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("\"url\""));
    }

    // The last Load left a regular file under this name, which has to go before a directory can
    // take its place.
    std::filesystem::remove(Path());
    std::filesystem::create_directory(Path());  // exists, but cannot be read as a file
    EXPECT_THROW(LoadServerConfig(Path()), ow::Exception);
}

} // namespace
