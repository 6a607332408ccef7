/*
 * Exercises single-key reads and writes of ini files through TIniFile, on real files in temporary
 * folders. The read tests write a text, open it with a new TIniFile and compare the value found
 * under a section and key. The write tests go the other way: they change one key, then compare the
 * raw bytes of the file, and where it matters also its inode, mode, owner and the names left in
 * its folder. A refused write must raise EIniFileException and leave the old content in place.
 * Entries and StatOf supply the view of the folder for those checks.
 */
#include "platform/ini/IniFile.h"
#include "platform/system/Exceptions.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using ow::ini::TIniFile;
using ow::test::ReadFile;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

using namespace std::string_literals;

struct TReadCase {
    const char* Name;
    std::string Content;
    // Section and key as the caller spells them, which may differ in case from the text of the
    // file.
    const char* Section;
    const char* Key;
    // No value stands for a key that ReadValue reports as missing, which includes a key that is
    // there but empty.
    std::optional<std::string> Expected;
};

TEST(IniFile, ReadsValuesByTheFileRules)
{
    // Longer than the 2047 characters a value may have, so the last 953 are expected to be cut
    // off.
    const std::string longValue(3000, 'v');
    // Exactly one matching pair of quotes is removed: two double quotes on each side of x leave
    // one on each side, and a single quote closed by a double one stays whole. The value starts
    // after the first equals sign, so k=a=b gives a=b. The last text starts with a NUL, so it
    // needs the s suffix: a plain literal would end there and be empty.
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
        // The same path is rewritten for every case and opened by a new TIniFile, so an answer
        // left over from the case before would fail here.
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadValue(c.Section, c.Key), c.Expected);
    }
    // A missing file reads like a missing key; neither the constructor nor the read throws.
    EXPECT_EQ(TIniFile(dir / "missing.ini").ReadValue("S", "k"), std::nullopt);
}

TEST(IniFile, PresentValueTellsAnEmptyKeyFromAnAbsentOne)
{
    TTempDir dir;
    WriteFile(dir / "a.ini", "[S]\nempty=\nquoted=\"\"\nset= x \n");
    const TIniFile file(dir / "a.ini");
    // ReadPresentValue returns an empty string for a key without a value, quoted or not, and no
    // value only when the key itself is absent. ReadValue, checked last, gives no value for the
    // same empty key.
    EXPECT_EQ(file.ReadPresentValue("S", "empty"), "");
    EXPECT_EQ(file.ReadPresentValue("s", "QUOTED"), "");
    EXPECT_EQ(file.ReadPresentValue("S", "set"), "x");
    EXPECT_EQ(file.ReadPresentValue("S", "absent"), std::nullopt);
    EXPECT_EQ(file.ReadValue("S", "empty"), std::nullopt);
}

TEST(IniFile, IntegersFollowTheSettingsRule)
{
    // The default passed below is -1, so an expected -1 means that the text was refused.
    // Hexadecimal takes a 0x, 0X or $ prefix and must fit a positive int: 0x7FFFFFFF is accepted,
    // but 0x80000000 is refused instead of wrapping to a negative number. A sign after the prefix,
    // a second sign or trailing characters also refuse the text.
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
    // Any whole number but 0 counts as true, hence -3 does. The word yes is not a number and does
    // not turn the false default into true.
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
        // Reached only when nothing was thrown. FAIL returns from the test and throws nothing
        // itself, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const ow::EConvertError& error) {
        EXPECT_STREQ(error.what(), "'seven' is not a valid integer value");
    }
}

struct TWriteCase {
    const char* Name;
    // Empty means that no file exists before the write, not that an empty one does.
    std::string Before;
    std::string After;
};

TEST(IniFile, WritingChangesOnlyTheKey)
{
    // A replaced value keeps the key's spelling and the blanks around the equals sign, but the
    // blanks after the old value go, and 0x0A becomes a decimal 8. An added key goes after the
    // last line of its section that is not blank, so the empty line before [Other] stays where it
    // was. The new line ends as the file's lines do, and a last line without an end gets one
    // first.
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
        // Drops the file of the previous case. In the first case there is none, and the failure of
        // the call is ignored.
        std::remove((dir / "a.ini").c_str());
        if (!c.Before.empty())
            WriteFile(dir / "a.ini", c.Before);
        TIniFile ini(dir / "a.ini");
        ini.WriteInteger("Settings", "LogFileNum", 8);
        EXPECT_EQ(ReadFile(dir / "a.ini"), c.After);
        // The bytes are right at this point; this also shows that the reader finds the written key
        // under its own rules.
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadInteger("Settings", "LogFileNum", 0), 8);
    }
}

TEST(IniFile, ReadOnlyFileIsNotWrittenEvenInAWritableFolder)
{
    TTempDir dir;
    const std::string path = dir / "ro.ini";
    WriteFile(path, "[Settings]\nLogFileNum=3\n");
    // Renaming over a file needs write permission on the folder, not on the file. The replacement
    // would therefore succeed here unless the file's own mode is looked at first.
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

// The names in a folder, sorted: what a write leaves behind.
std::vector<std::string> Entries(const std::string& AFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no defined order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const std::string& APath)
{
    // Uses lstat so that a symbolic link is described itself and not its target, which the link
    // tests depend on. The structure starts zeroed, so a failed call returns zeros along with the
    // reported failure.
    struct stat info {};
    EXPECT_EQ(::lstat(APath.c_str(), &info), 0) << APath;
    return info;
}

TEST(IniFile, WritingReplacesTheFileByRenameNeverInPlace)
{
    TTempDir dir;
    const std::string path = dir / "a.ini";
    WriteFile(path, "[Settings]\nLogFileNum=3\n");
    // A second name of the old file keeps what was there: the new content is a new file.
    ASSERT_EQ(::link(path.c_str(), (dir / "old.ini").c_str()), 0);
    const ino_t before = StatOf(path).st_ino;
    TIniFile ini(path);
    ini.WriteInteger("Settings", "LogFileNum", 4);
    EXPECT_EQ(ReadFile(path), "[Settings]\nLogFileNum=4\n");
    // The inode number tells a new file from one rewritten in place. The old number cannot have
    // been reused, because old.ini still holds that file.
    EXPECT_NE(StatOf(path).st_ino, before);
    EXPECT_EQ(ReadFile(dir / "old.ini"), "[Settings]\nLogFileNum=3\n");
    // Two names and no third: the temporary file behind the rename is gone.
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.ini", "old.ini"}));
}

TEST(IniFile, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile)
{
    TTempDir dir;
    const std::string path = dir / "a.ini";
    // This text is 249 bytes long. Replacing the one-digit value by 500 digits makes 748, so the
    // write below runs into the limit of 249 part of the way through.
    const std::string before = "[Settings]\nLogFileNum=3\n; " + std::string(200, 'x') + "\n[Database]\nPassword=p\n";
    WriteFile(path, before);
    // A full disk, as the process sees it: no file may grow beyond the size of this one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal would kill the child at the limit. With it ignored, the write
        // call fails with an error that the code under test has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for a whole process and lowering the hard one cannot be undone by an
        // ordinary user, which is why it is set in a forked child.
        const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        // Every way out of this block ends in _exit, which runs no destructors. The child must
        // neither clean up the folder that the parent still examines nor carry on with the
        // remaining tests.
        try {
            TIniFile(path).WriteString("Settings", "LogFileNum", std::string(500, '9'));
        } catch (const ow::EIniFileException& error) {
            ::_exit(std::string(error.what()) == "Unable to write to " + path ? 0 : 11);
        } catch (...) {
            ::_exit(12);
        }
        ::_exit(13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child; its exit code would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: another message, 12: another error, 13: no error";
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(IniFile, TheReplacementKeepsTheModeAndTheOwner)
{
    TTempDir dir;
    const std::string path = dir / "a.ini";
    WriteFile(path, "[Database]\nPassword=secret\n");
    // A mode other than the 0644 a new file may get, so a replacement left with its creation mode
    // would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Only the superuser may give a file away; the others see their own files kept as theirs.
    if (root) {
        // The user id differs from the superuser's own, so a replacement still owned by the writer
        // would be noticed.
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    const struct stat before = StatOf(path);
    TIniFile(path).WriteInteger("Settings", "LogFileNum", 1);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ReadFile(path), "[Database]\nPassword=secret\n[Settings]\nLogFileNum=1\n");

    // A new file gets the mode that creating it always gave.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TIniFile(dir / "new.ini").WriteInteger("Settings", "LogFileNum", 1);
    // The umask can be read only by setting it, hence the two calls above. A mask of 022 leaves
    // 0644, one of 077 leaves 0600.
    EXPECT_EQ(StatOf(dir / "new.ini").st_mode & 07777, 0644u & ~mask);
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.ini", "new.ini"}));
}

TEST(IniFile, WritesThroughSymbolicLinksToTheirTarget)
{
    TTempDir dir;
    std::filesystem::create_directory(dir / "real");
    WriteFile(dir / "real/target.ini", "[Settings]\nLogFileNum=3\n");
    ASSERT_EQ(::symlink("real/target.ini", (dir / "link.ini").c_str()), 0);
    // Two links to follow: chain.ini leads to link.ini, whose relative target counts from the
    // folder of the link itself.
    ASSERT_EQ(::symlink((dir / "link.ini").c_str(), (dir / "chain.ini").c_str()), 0);
    TIniFile(dir / "chain.ini").WriteInteger("Settings", "LogFileNum", 4);
    EXPECT_EQ(ReadFile(dir / "real/target.ini"), "[Settings]\nLogFileNum=4\n");
    // A rename onto the link's own name would have turned it into a regular file and left the
    // target unchanged.
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "link.ini").st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "chain.ini").st_mode));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"chain.ini", "link.ini", "real"}));
    // The target's folder is checked as well, since a temporary file could have been left there.
    EXPECT_EQ(Entries(dir / "real"), std::vector<std::string>{"target.ini"});

    // A link to nothing yet makes its target, as opening it for writing would.
    ASSERT_EQ(::symlink("real/later.ini", (dir / "later.ini").c_str()), 0);
    TIniFile(dir / "later.ini").WriteInteger("Settings", "LogFileNum", 1);
    EXPECT_EQ(ReadFile(dir / "real/later.ini"), "[Settings]\nLogFileNum=1\n");
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "later.ini").st_mode));

    // A read-only target is refused under the name that was given.
    ASSERT_EQ(::chmod((dir / "real/target.ini").c_str(), 0444), 0);
    try {
        TIniFile(dir / "link.ini").WriteInteger("Settings", "LogFileNum", 5);
        FAIL() << "no error";
    } catch (const ow::EIniFileException& error) {
        // The slash binds tighter than the plus, so the folder and the name are joined before the
        // message is.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + dir / "link.ini");
    }
    EXPECT_EQ(ReadFile(dir / "real/target.ini"), "[Settings]\nLogFileNum=4\n");

    // A loop of links leads nowhere.
    ASSERT_EQ(::symlink("loop2.ini", (dir / "loop1.ini").c_str()), 0);
    ASSERT_EQ(::symlink("loop1.ini", (dir / "loop2.ini").c_str()), 0);
    EXPECT_THROW(TIniFile(dir / "loop1.ini").WriteInteger("S", "k", 1), ow::EIniFileException);
    EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string>{"later.ini", "target.ini"}));
}

TEST(IniFile, OnlyARegularFileIsReplaced)
{
    TTempDir dir;
    std::filesystem::create_directory(dir / "a.ini");
    // The write must fail on a folder too, and the checks after it show the folder still there
    // with nothing beside it.
    EXPECT_THROW(TIniFile(dir / "a.ini").WriteInteger("S", "k", 1), ow::EIniFileException);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.ini"));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(IniFile, MissingFolderFailsToWrite)
{
    TTempDir dir;
    // The constructor accepts a path whose folders do not exist; only the write fails, and it does
    // not create them.
    TIniFile ini(dir / "no/such/a.ini");
    EXPECT_THROW(ini.WriteInteger("S", "k", 1), ow::EIniFileException);
}

} // namespace
