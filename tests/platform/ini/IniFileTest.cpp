#include "platform/ini/IniFile.h"
#include "platform/system/Exceptions.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

using ow::ini::TIniFile;
using ow::test::ReadFile;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

using namespace std::string_literals;

struct TReadCase {
    const char* Name;
    std::string Content;
    const char* Section;
    const char* Key;
    std::optional<std::string> Expected;
};

TEST(IniFile, ReadsValuesByTheFileRules)
{
    const std::string longValue(3000, 'v');
    const TReadCase cases[] = {
        {"plain", "[Settings]\nmemoLogLevel=2\n", "Settings", "memoLogLevel", "2"},
        {"names ignore case", "[SETTINGS]\nMEMOLOGLEVEL=2\n", "settings", "memologlevel", "2"},
        {"blanks around value", "[Settings]\nmemoLogLevel =   2  \n", "Settings", "memoLogLevel", "2"},
        {"CR LF line ends", "[Settings]\r\nmemoLogLevel=2\r\n", "Settings", "memoLogLevel", "2"},
        {"value after first equals", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"double quotes removed", "[S]\nk=\" x \"\n", "S", "k", " x "},
        {"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        {"mismatched quotes kept", "[S]\nk='x\"\n", "S", "k", "'x\""},
        {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        {"empty value is none", "[S]\nk=\n", "S", "k", std::nullopt},
        {"empty quotes are none", "[S]\nk=\"\"\n", "S", "k", std::nullopt},
        {"absent key", "[S]\nother=1\n", "S", "k", std::nullopt},
        {"other section", "[T]\nk=1\n", "S", "k", std::nullopt},
        {"key before any section", "k=1\n[S]\n", "S", "k", std::nullopt},
        {"first duplicate wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        {"comment line", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
        {"indented comment", "[S]\n  ; k=1\n", "S", "k", std::nullopt},
        {"section name trimmed", "[ S ]\nk=1\n", "S", "k", "1"},
        {"no line end at the end", "[S]\nk=1", "S", "k", "1"},
        {"value cut at 2047", "[S]\nk=" + longValue + "\n", "S", "k", std::string(2047, 'v')},
        {"binary garbage around", "\0\xff\xfe\n[S]\n\x01\x02\nk=\xc3\x28\n"s, "S", "k", "\xc3\x28"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir / "a.ini", c.Content);
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadValue(c.Section, c.Key), c.Expected);
    }
    EXPECT_EQ(TIniFile(dir / "missing.ini").ReadValue("S", "k"), std::nullopt);
}

TEST(IniFile, PresentValueTellsAnEmptyKeyFromAnAbsentOne)
{
    TTempDir dir;
    WriteFile(dir / "a.ini", "[S]\nempty=\nquoted=\"\"\nset= x \n");
    const TIniFile file(dir / "a.ini");
    EXPECT_EQ(file.ReadPresentValue("S", "empty"), "");
    EXPECT_EQ(file.ReadPresentValue("s", "QUOTED"), "");
    EXPECT_EQ(file.ReadPresentValue("S", "set"), "x");
    EXPECT_EQ(file.ReadPresentValue("S", "absent"), std::nullopt);
    EXPECT_EQ(file.ReadValue("S", "empty"), std::nullopt);
}

TEST(IniFile, IntegersFollowTheSettingsRule)
{
    const std::pair<const char*, int> cases[] = {
        {"10", 10},        {"-7", -7},          {"+7", 7},           {"0x0A", 10},        {"0X1f", 31},
        {"$ff", 255},      {"$", -1},           {"0x", -1},          {"0xg", -1},         {"12a", -1},
        {"true", -1},      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},        {"2147483648", -1},
        {"0x7FFFFFFF", 2147483647}, {"0x80000000", -1}, {"--1", -1}, {"0x-1", -1},         {"$-1", -1},
        {"1 2", -1},       {"0", 0},            {"007", 7},
    };
    TTempDir dir;
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        WriteFile(dir / "a.ini", std::string("[S]\nk=") + text + "\n");
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadInteger("S", "k", -1), expected);
    }
    WriteFile(dir / "a.ini", "[Quickbooks]\na=1\nb=0\nc=yes\nd=-3\n");
    TIniFile ini(dir / "a.ini");
    EXPECT_TRUE(ini.ReadBool("Quickbooks", "a", false));
    EXPECT_FALSE(ini.ReadBool("Quickbooks", "b", true));
    EXPECT_FALSE(ini.ReadBool("Quickbooks", "c", false));
    EXPECT_TRUE(ini.ReadBool("Quickbooks", "d", false));
    EXPECT_TRUE(ini.ReadBool("Quickbooks", "missing", true));
}

TEST(IniFile, StrictConversionNamesTheText)
{
    EXPECT_EQ(ow::ini::StrToInt("0x10"), 16);
    try {
        ow::ini::StrToInt("seven");
        FAIL() << "no error";
    } catch (const ow::EConvertError& error) {
        EXPECT_STREQ(error.what(), "'seven' is not a valid integer value");
    }
}

struct TWriteCase {
    const char* Name;
    std::string Before;
    std::string After;
};

TEST(IniFile, WritingChangesOnlyTheKey)
{
    const TWriteCase cases[] = {
        {"no file", "", "[Settings]\nLogFileNum=8\n"},
        {"replace value", "[Settings]\nLogFileNum=7\n", "[Settings]\nLogFileNum=8\n"},
        {"replace keeps spelling and blanks", "; top\n[settings]\r\n  logfilenum =  0x0A  \r\nX=1\r\n",
         "; top\n[settings]\r\n  logfilenum =  8\r\nX=1\r\n"},
        {"add key to section", "[Settings]\nA=1\n\n[Other]\nB=2\n", "[Settings]\nA=1\nLogFileNum=8\n\n[Other]\nB=2\n"},
        {"add key, CR LF file", "[Settings]\r\nA=1\r\n", "[Settings]\r\nA=1\r\nLogFileNum=8\r\n"},
        {"add key after last line without end", "[Settings]\nA=1", "[Settings]\nA=1\nLogFileNum=8\n"},
        {"add section", "[Other]\nB=2", "[Other]\nB=2\n[Settings]\nLogFileNum=8\n"},
        {"commented key is not the key", "[Settings]\n;LogFileNum=3\n", "[Settings]\n;LogFileNum=3\nLogFileNum=8\n"},
        {"first duplicate replaced", "[Settings]\nLogFileNum=1\nLogFileNum=2\n", "[Settings]\nLogFileNum=8\nLogFileNum=2\n"},
        {"garbage kept", "\xff\0x\n[Settings]\nLogFileNum=1\n\x01"s, "\xff\0x\n[Settings]\nLogFileNum=8\n\x01"s},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove((dir / "a.ini").c_str());
        if (!c.Before.empty())
            WriteFile(dir / "a.ini", c.Before);
        TIniFile ini(dir / "a.ini");
        ini.WriteInteger("Settings", "LogFileNum", 8);
        EXPECT_EQ(ReadFile(dir / "a.ini"), c.After);
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadInteger("Settings", "LogFileNum", 0), 8);
    }
}

TEST(IniFile, ReadOnlyFileIsNotWrittenEvenInAWritableFolder)
{
    TTempDir dir;
    const std::string path = dir / "ro.ini";
    WriteFile(path, "[Settings]\nLogFileNum=3\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TIniFile ini(path);
    try {
        ini.WriteInteger("Settings", "LogFileNum", 4);
        FAIL() << "no error";
    } catch (const ow::EIniFileException& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadFile(path), "[Settings]\nLogFileNum=3\n");
}

TEST(IniFile, MissingFolderFailsToWrite)
{
    TTempDir dir;
    TIniFile ini(dir / "no/such/a.ini");
    EXPECT_THROW(ini.WriteInteger("S", "k", 1), ow::EIniFileException);
}

} // namespace
