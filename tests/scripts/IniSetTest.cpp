// scripts/ini-set must change a settings file exactly as the program's own writer would, so that
// the program reads what scripts/run wrote and the user's other lines stay as they were.
#include "platform/ini/IniFile.h"

#include "ScriptRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using ow::ini::TIniFile;
using ow::test::ReadFile;
using ow::test::RunScript;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

using namespace std::string_literals;

// One starting file. The test applies the same keys to two copies, one through the script and one
// through TIniFile, and expects equal bytes.
struct TIniCase {
    const char* Name;
    std::optional<std::string> Before;  // none: no file
    const char* Section;
};

// Both sides get the keys in this order, so newly added lines can be compared too. The password
// holds a blank and an equals sign: its argument is "Password=p w=3", so the script must split at
// the first "=".
const std::vector<std::pair<std::string, std::string>> DatabaseKeys = {
    {"Server", "127.0.0.1:40123"}, {"Database", "ordana_web_db"}, {"Username", "ordana"}, {"Password", "p w=3"}};

TEST(IniSet, WritesTheKeysAsTheProgramsWriterDoes)
{
    const TIniCase cases[] = {
        {"no file", std::nullopt, "Database"},
        {"empty file", "", "Database"},
        {"keys replaced, the rest kept",
         "; settings\r\n[Settings]\r\nmemoLogLevel=3\r\n\r\n[Database]\r\n; ours\r\nServer=db1\r\n"
         "Database=x\r\nUsername=root\r\nPassword=old\r\n\r\n[Quickbooks]\r\nEnabled=1\r\n",
         "Database"},
        {"names in other case, blanks kept", "[ database ]\n  SERVER =  old  \nusername=\n", "Database"},
        {"missing keys after the section's last line", "[Database]\nServer=a\n; end\n\n\n[Settings]\nx=1\n",
         "Database"},
        {"section added to a file without final line end", "[Settings]\nmemoLogLevel=3", "Database"},
        {"last line of the section without line end", "[Database]\nServer=a", "Database"},
        {"only the first section of the name", "[Database]\nServer=a\n[Other]\n[DATABASE]\nServer=b\n", "Database"},
        {"only the first duplicate key", "[Database]\nServer=a\nServer=b\n", "Database"},
        {"commented key and look-alike key", "[Database]\n;Server=a\nServerName=b\nServer\n", "Database"},
        {"key before any section", "Server=top\n[Database]\nPassword=a=b\n", "Database"},
        {"header with text after it", "[Database] ; mine\nServer=a\n[x\nUsername=b\n", "Database"},
        {"other section names", "[Database2]\nServer=a\n[Data base]\nServer=b\n", "Database"},
        {"garbage kept", "\xff\0x\n[Database]\nServer=1\n\x01"s, "Database"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string script = dir / "script.ini", program = dir / "program.ini";
        // Both paths serve every case in turn, so what the previous case left goes first. A path
        // that does not exist is no error here.
        std::filesystem::remove(script);
        std::filesystem::remove(program);
        if (c.Before) {
            WriteFile(script, *c.Before);
            WriteFile(program, *c.Before);
        }
        std::vector<std::string> arguments = {script, c.Section};
        // Opened after the starting text is in place, so it works from the same contents as the
        // script.
        TIniFile writer(program);
        for (const auto& [key, value] : DatabaseKeys) {
            arguments.push_back(key + "=" + value);
            writer.WriteString(c.Section, key, value);
        }
        auto result = RunScript("ini-set", arguments);
        ASSERT_EQ(result.Status, 0) << result.Output;
        // The writer still exists here, so its changes must already be in the file without waiting
        // for its destructor.
        EXPECT_EQ(ReadFile(script), ReadFile(program));
        // Two equal files could still both be misread, so a fresh reader must find the values,
        // even where the section or the key stands twice.
        for (const auto& [key, value] : DatabaseKeys)
            EXPECT_EQ(TIniFile(script).ReadString(c.Section, key, ""), value) << key;
    }
}

TEST(IniSet, RefusesWhatWouldBreakTheFile)
{
    TTempDir dir;
    const std::string path = dir / "a.ini";
    const std::string before = "[Database]\nServer=a\n";
    // A line break would put a second line into the file, an empty key or a missing "=" names
    // nothing to set, and the last entry passes no key at all.
    const std::vector<std::vector<std::string>> refused = {
        {path, "Database", "Password=a\nServer=evil"},
        {path, "Database", "Password=a\r"},
        {path, "Database", "=value"},
        {path, "Database", "no equals sign"},
        {path, "Database"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.back());
        // Restored for each case, so that a change made by an earlier one cannot show up in the
        // comparison below.
        WriteFile(path, before);
        auto result = RunScript("ini-set", arguments);
        EXPECT_NE(result.Status, 0);
        EXPECT_NE(result.Output, "");
        EXPECT_EQ(ReadFile(path), before);
    }
}

} // namespace
