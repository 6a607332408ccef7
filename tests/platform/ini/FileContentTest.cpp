#include "platform/ini/FileContent.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using ow::ini::ReadCachedFileContent;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

// Sets the file's modification time to ASeconds after the epoch, which also moves its change time.
void SetModified(const std::string& APath, long ASeconds)
{
    const timespec times[2] = {{ASeconds, 0}, {ASeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, 0), 0);
}

TEST(FileContentCache, EveryEditIsSeenEvenWithinOneTickOfTheFileClock)
{
    TTempDir dir;
    const std::string path = dir.Path() + "Settings.ini";
    EXPECT_EQ(ReadCachedFileContent(path), "") << "absent";
    // Same size, written back to back: the file times may well be equal, and only a content not
    // yet settled keeps the second from reading as the first.
    for (const char* content : {"[Database]\nServer=a\n", "[Database]\nServer=b\n", "[Database]\nServer=c\n"}) {
        WriteFile(path, content);
        EXPECT_EQ(ReadCachedFileContent(path), content);
        EXPECT_EQ(ReadCachedFileContent(path), content) << "read again";
    }
    const std::string replacement = dir.Path() + "Settings.new";
    WriteFile(replacement, "[Database]\nServer=d\n");
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(ReadCachedFileContent(path), "[Database]\nServer=d\n");
    std::filesystem::remove(path);
    EXPECT_EQ(ReadCachedFileContent(path), "") << "removed";
    std::filesystem::create_directory(path);
    EXPECT_EQ(ReadCachedFileContent(path), "") << "a folder of that name";
}

TEST(FileContentCache, AKeptContentServesOnlyTheFileItWasReadFrom)
{
    // Every content settled at once, so that each read below after the first may come from the cache.
    constexpr std::chrono::nanoseconds keepAtOnce{0};
    TTempDir dir;
    const std::string path = dir.Path() + "Kept.ini";
    WriteFile(path, "[A]\nKey=1\n");
    EXPECT_EQ(ReadCachedFileContent(path, keepAtOnce), "[A]\nKey=1\n");

    WriteFile(path, "[A]\nKey=22\n");
    EXPECT_EQ(ReadCachedFileContent(path, keepAtOnce), "[A]\nKey=22\n") << "another size";

    WriteFile(path, "[A]\nKey=33\n");
    SetModified(path, 1000000000);
    EXPECT_EQ(ReadCachedFileContent(path, keepAtOnce), "[A]\nKey=33\n") << "other times";

    const std::string replacement = dir.Path() + "Kept.new";
    WriteFile(replacement, "[A]\nKey=44\n");
    SetModified(replacement, 1000000000);
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(ReadCachedFileContent(path, keepAtOnce), "[A]\nKey=44\n") << "another file by that name";

    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(ReadCachedFileContent(path, keepAtOnce), "") << "no longer readable";
    }
}

}  // namespace
