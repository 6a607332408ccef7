/*
 * Checks how a log line is formatted and how the memo and file appenders filter, write and
 * recover. The format is pinned first with chosen times; the appender tests cannot choose theirs,
 * so they match the time stamp with a pattern. Memo tests read lines back from a view in memory,
 * while file tests give the appender a temporary folder and read the settings file and the log
 * from disk. The two concurrent tests look for each line as soon as its Send has returned, then
 * check the order after all threads have ended.
 */
#include "logging/FileLogAppender.h"
#include "logging/LogLine.h"
#include "logging/Logger.h"
#include "logging/MemoLogAppender.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Exceptions.h"

#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

using namespace ow::logging;
using ow::test::ReadFile;
using ow::test::TTempDir;
using ow::test::WriteFile;

namespace {

// ECMAScript syntax, which knows \r and \n.
MATCHER_P(Matches, APattern, "")
{
    // The whole text has to match, so a stray byte before or after the expected lines fails the
    // check too.
    return std::regex_match(arg, std::regex(APattern));
}

class TCapturingView : public ILogView {
public:
    void AppendLine(const std::string& ALine) override { Lines.push_back(ALine); }
    std::vector<std::string> Lines;
};

std::chrono::system_clock::time_point LocalTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                                                int AMillis)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = AYear - 1900;
    local.tm_mon = AMonth - 1;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    // A negative value lets mktime work out whether daylight saving applies on that date. With 0,
    // a time in summer could come out an hour off in some zones.
    local.tm_isdst = -1;
    // mktime knows whole seconds only, so the milliseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(AMillis);
}

TEST(LogLine, HasTheExactForm)
{
    auto at = LocalTime(2024, 3, 5, 7, 8, 9, 45);
    EXPECT_EQ(FormatLogLine(1, "hello", at), "[2024-03-05 07:08:09.045][1] hello");
    EXPECT_EQ(FormatLogLine(-12, "x", LocalTime(1999, 12, 31, 23, 59, 59, 999)), "[1999-12-31 23:59:59.999][-12] x");
    EXPECT_EQ(FormatLogLine(5, "two\nlines", at), "[2024-03-05 07:08:09.045][5] two\nlines");
    // An empty message gives an empty line, with neither time stamp nor level. The blank lines
    // expected from the appenders below follow the same rule.
    EXPECT_EQ(FormatLogLine(1, "", at), "");
}

TEST(MemoLogAppender, ShowsLinesUpToItsThresholdInclusive)
{
    auto view = std::make_shared<TCapturingView>();
    TMemoLogAppender appender(3, view);
    appender.Send(3, TLogMessage("at threshold"));
    appender.Send(4, TLogMessage("above"));
    appender.Send(1, TLogMessage(""));
    // With threshold 3, levels 3 and 1 pass and level 4 is dropped, which leaves two lines. The
    // ASSERT ends the test before the indexing below could reach past the end.
    ASSERT_EQ(view->Lines.size(), 2u);
    EXPECT_THAT(view->Lines[0], Matches(R"(\[[0-9-]{10} [0-9:]{8}\.[0-9]{3}\]\[3\] at threshold)"));
    EXPECT_EQ(view->Lines[1], "");

    TMemoLogAppender closed(0, view);
    closed.Send(0, TLogMessage("zero passes"));
    closed.Send(1, TLogMessage("one does not"));
    // This appender shares the view with the first one, whose two lines are still there; the
    // single line that passes makes three.
    EXPECT_EQ(view->Lines.size(), 3u);
}

// ALog(thread, line) from AWriters threads at once, APerThread times each.
template <class TLog>
void LogFromThreads(int AWriters, int APerThread, TLog ALog)
{
    std::vector<std::thread> threads;
    // The loop goes on changing t while threads run, so each thread takes its own copy. The other
    // captures are references, valid because this function joins every thread before it returns.
    for (int t = 0; t < AWriters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < APerThread; ++i)
                ALog(t, i);
        });
    for (auto& thread : threads)
        thread.join();
}

// A view that threads may read while the appender writes to it.
class TLockedView : public ILogView {
public:
    void AppendLine(const std::string& ALine) override
    {
        std::lock_guard lock(FLock);
        FLines.push_back(ALine);
    }
    bool Holds(const std::string& AEnd)
    {
        std::lock_guard lock(FLock);
        // Only the end of a line is compared, because the caller cannot know the time stamp in
        // front of it.
        return std::any_of(FLines.begin(), FLines.end(), [&](const std::string& line) { return line.ends_with(AEnd); });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(FLock);
        // The copy is made under the lock, so the caller can walk through it while other threads
        // go on appending.
        return FLines;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FLines;
};

// With threads logging at once, each line is shown by the time its Send returns, once, and each
// thread's lines in their order.
TEST(MemoLogAppender, ConcurrentSendsAreEachShownOnceInOrderBeforeSendReturns)
{
    auto view = std::make_shared<TLockedView>();
    TMemoLogAppender appender(3, view);
    constexpr int writers = 4, perThread = 300;
    // Atomic because all writers may count at once; the total is checked after they are joined.
    std::atomic<int> notYetShown{0};
    LogFromThreads(writers, perThread, [&](int t, int i) {
        const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
        appender.Send(1, TLogMessage(text));
        if (!view->Holds("] " + text))
            ++notYetShown;
    });
    EXPECT_EQ(notYetShown, 0);
    const std::vector<std::string> lines = view->Lines();
    ASSERT_EQ(lines.size(), std::size_t(writers * perThread));
    // next[t] is the line number expected from thread t. It starts at 0 and moves on with each
    // line found, so a lost, repeated or swapped line makes a comparison fail.
    std::vector<int> next(writers, 0);
    const std::regex line(R"(\[[^\]]*\]\[1\] thread ([0-9]) line ([0-9]+))");
    for (const std::string& text : lines) {
        std::smatch found;
        ASSERT_TRUE(std::regex_match(text, found, line)) << text;
        const int thread = std::stoi(found[1]);
        EXPECT_EQ(std::stoi(found[2]), next[thread]++) << "thread " << thread;
    }
}

class FileLogAppenderTest : public testing::Test {
protected:
    std::string Ini() const { return Dir / "VontrelServer.ini"; }
    // Goes back to the settings file at each call instead of asking the appender, so it shows what
    // was stored. "none" stands for a missing entry.
    std::string NextNumber() const { return ow::ini::TIniFile(Ini()).ReadString("Settings", "LogFileNum", "none"); }
    TTempDir Dir;
};

// Construction alone takes the number and stores the next one, without a message being sent. The
// number is padded to at least four digits, with the sign in front: -3 gives -0003. Hexadecimal
// text is read but written back as decimal, so 0x0A names file 0010 and leaves 11. Text that is no
// number counts as 0.
TEST_F(FileLogAppenderTest, NumbersTheRunsAndAdvancesTheCounter)
{
    struct TCase {
        const char* Stored;       // "LogFileNum" before the run; null for no settings file
        const char* FileName;
        const char* StoredAfter;
    } cases[] = {
        {nullptr, "VontrelServer0000.log", "1"},
        {"7", "VontrelServer0007.log", "8"},
        {"0x0A", "VontrelServer0010.log", "11"},
        {"letters", "VontrelServer0000.log", "1"},
        {"9999", "VontrelServer9999.log", "10000"},
        {"10000", "VontrelServer10000.log", "10001"},
        {"-3", "VontrelServer-0003.log", "-2"},
        {"2147483647", "VontrelServer2147483647.log", "2147483648"},
        {"2147483648", "VontrelServer0000.log", "1"},  // past the largest number the count restarts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FileName);
        // Clears what the previous case left, so a case without a settings file may stand anywhere
        // in the table.
        std::filesystem::remove(Ini());
        if (c.Stored)
            WriteFile(Ini(), std::string("[Settings]\r\nmemoLogLevel=3\r\nLogFileNum=") + c.Stored + "\r\n");
        TFileLogAppender appender(4, "VontrelServer", Dir.Path());
        EXPECT_EQ(appender.LogFile(), Dir / "logs/" + c.FileName);
        EXPECT_EQ(NextNumber(), c.StoredAfter);
        EXPECT_FALSE(std::filesystem::exists(appender.LogFile())) << "created before the first message";
    }
    // This is the file of the last case: only the number has changed, while the other entry and
    // the CR LF line ends are as they were written.
    EXPECT_EQ(ReadFile(Ini()), "[Settings]\r\nmemoLogLevel=3\r\nLogFileNum=1\r\n");
}

TEST_F(FileLogAppenderTest, WritesQualifyingLinesWithCrLfAndAppends)
{
    TFileLogAppender appender(4, "VontrelServer", Dir.Path());
    appender.Send(5, TLogMessage("above the threshold"));
    // A dropped message does not even create the file.
    EXPECT_FALSE(std::filesystem::exists(appender.LogFile()));
    appender.Send(4, TLogMessage("at threshold"));
    appender.Send(1, TLogMessage(""));
    appender.Send(2, TLogMessage("multi\nline \xc3\xa9"));
    const std::string content = ReadFile(appender.LogFile());
    // The empty message is a bare CR LF between the two others. The line feed inside the last
    // message stays as it is; CR LF is added at the end of a message only.
    EXPECT_THAT(content, Matches(R"(\[[^\]]*\]\[4\] at threshold\r\n\r\n\[[^\]]*\]\[2\] multi\nline \xc3\xa9\r\n)"));

    // A later run that lands on the same number appends to the existing file.
    WriteFile(Ini(), "[Settings]\nLogFileNum=0\n");
    // The first appender had advanced the counter to 1. With 0 stored again, this one arrives at
    // number 0000 and so at the same file.
    TFileLogAppender again(4, "VontrelServer", Dir.Path());
    ASSERT_EQ(again.LogFile(), appender.LogFile());
    again.Send(1, TLogMessage("second run"));
    // The earlier content must still stand at the start, which a file truncated on opening would
    // fail.
    EXPECT_THAT(ReadFile(appender.LogFile()), testing::StartsWith(content));
}

TEST_F(FileLogAppenderTest, ThresholdZeroWritesLevelZeroAndBelowOnly)
{
    TFileLogAppender appender(0, "Run", Dir.Path());
    appender.Send(1, TLogMessage("x"));
    appender.Send(0, TLogMessage("y"));
    EXPECT_THAT(ReadFile(appender.LogFile()), Matches(R"(\[[^\]]*\]\[0\] y\r\n)"));
}

TEST_F(FileLogAppenderTest, AMessageAboveTheThresholdNeverTouchesTheFile)
{
    // A log file that cannot be opened: only the lines meant for it may see that.
    TFileLogAppender appender(4, "VontrelServer", Dir.Path());
    // A folder in the place of the log file cannot be opened for writing, not even by the
    // superuser, so the test does not depend on who runs it.
    std::filesystem::create_directories(appender.LogFile());
    int reports = 0;
    appender.SetFailureReport([&](const std::string&) { ++reports; });
    appender.Send(5, TLogMessage("request line"));
    EXPECT_EQ(reports, 0);
    appender.Send(4, TLogMessage("meant for the file"));
    EXPECT_EQ(reports, 1);
}

TEST_F(FileLogAppenderTest, ReadOnlySettingsFileFailsConstruction)
{
    WriteFile(Ini(), "[Settings]\nLogFileNum=4\n");
    ASSERT_EQ(::chmod(Ini().c_str(), 0444), 0);
    // A try block instead of EXPECT_THROW, because the text of the exception is checked as well.
    // FAIL leaves the test if construction succeeds.
    try {
        TFileLogAppender appender(4, "VontrelServer", Dir.Path());
        FAIL() << "constructed";
    } catch (const ow::EIniFileException& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Ini());
    }
    // The refused write has left the file whole, with the counter still at 4.
    EXPECT_EQ(ReadFile(Ini()), "[Settings]\nLogFileNum=4\n");
}

TEST_F(FileLogAppenderTest, AnUnusableLogFileNeverFailsTheCallerIsReportedOnceAndTriedAgain)
{
    // A plain file named "logs" prevents the folder from existing, so no log file can be opened
    // below it. The appender can still be constructed, as it creates the log file only with the
    // first message.
    WriteFile(Dir / "logs", "a file where the folder should be");
    auto view = std::make_shared<TCapturingView>();
    TLogger logger;
    logger.AddAppender(std::make_shared<TMemoLogAppender>(3, view));
    auto file = std::make_shared<TFileLogAppender>(4, "VontrelServer", Dir.Path());
    std::vector<std::string> reports;
    file->SetFailureReport([&](const std::string& AMessage) { reports.push_back(AMessage); });
    logger.AddAppender(file);
    // TLogger lets an appender's exception through to its caller, so the absence of one here shows
    // that the file appender keeps the failure to itself.
    EXPECT_NO_THROW(logger.Log(1, "first"));
    EXPECT_NO_THROW(logger.Log(1, "second"));
    EXPECT_EQ(view->Lines.size(), 2u) << "the other appender goes on";
    ASSERT_EQ(reports.size(), 1u) << "once, not for every line";
    EXPECT_THAT(reports[0], testing::HasSubstr(file->LogFile()));

    std::filesystem::remove(Dir / "logs");
    std::filesystem::create_directory(Dir / "logs");
    logger.Log(1, "recovered");  // the next line tries again
    // The whole file is this one line: messages sent during the failure are lost, not kept for
    // later.
    EXPECT_THAT(ReadFile(file->LogFile()), Matches(R"(\[[^\]]*\]\[1\] recovered\r\n)"));

    // A failure after the recovery is news again.
    std::filesystem::remove(file->LogFile());
    std::filesystem::create_directory(file->LogFile());
    logger.Log(1, "lost");
    // The successful write in between ended the first failure, so this one is reported too and the
    // count goes from 1 to 2.
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(FileLogAppenderTest, EachLineGoesToTheFileThatTheNameLeadsToAtThatLine)
{
    TFileLogAppender appender(4, "VontrelServer", Dir.Path());
    const std::string rotated = appender.LogFile() + ".1";
    const std::string line = R"(\[[^\]]*\]\[1\] )";
    appender.Send(1, TLogMessage("first"));
    std::filesystem::rename(appender.LogFile(), rotated);  // as a log rotation does
    appender.Send(1, TLogMessage("after the rename"));
    // An appender that simply kept its file open would have gone on writing here, since an open
    // file follows a rename.
    EXPECT_THAT(ReadFile(rotated), Matches(line + "first\r\n"));
    EXPECT_THAT(ReadFile(appender.LogFile()), Matches(line + "after the rename\r\n"));

    std::filesystem::remove(appender.LogFile());
    appender.Send(1, TLogMessage("after the removal"));
    EXPECT_THAT(ReadFile(appender.LogFile()), Matches(line + "after the removal\r\n"));

    WriteFile(appender.LogFile() + ".new", "kept\r\n");
    std::filesystem::rename(appender.LogFile() + ".new", appender.LogFile());
    appender.Send(1, TLogMessage("after the replacement"));
    // The new file came with content of its own, and the line is added after it.
    EXPECT_THAT(ReadFile(appender.LogFile()), Matches("kept\r\n" + line + "after the replacement\r\n"));

    // Made read-only: the superuser may still open it, anyone else is refused, as at an open
    // for every line.
    ASSERT_EQ(::chmod(appender.LogFile().c_str(), 0444), 0);
    int reports = 0;
    appender.SetFailureReport([&](const std::string&) { ++reports; });
    appender.Send(1, TLogMessage("read-only"));
    EXPECT_EQ(reports, ::geteuid() == 0 ? 0 : 1);
}

// With threads logging at once, each line is in the file by the time its Send returns, whole,
// once, and in the order of the time stamps.
TEST_F(FileLogAppenderTest, ConcurrentSendsNeverInterleaveAndKeepTheOrderOfTheirTimeStamps)
{
    auto appender = std::make_shared<TFileLogAppender>(4, "VontrelServer", Dir.Path());
    constexpr int writers = 4, perThread = 200;
    std::atomic<int> notYetWritten{0};
    LogFromThreads(writers, perThread, [&](int t, int i) {
        // Each thread fills its lines with a hundred copies of its own letter, 'a' for thread 0 to
        // 'd' for thread 3, so a piece of another thread's line inside one would show.
        const std::string text =
            "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(100, char('a' + t));
        appender->Send(1, TLogMessage(text));
        if (ReadFile(appender->LogFile()).find(text + "\r\n") == std::string::npos)
            ++notYetWritten;
    });
    EXPECT_EQ(notYetWritten, 0);
    const std::string content = ReadFile(appender->LogFile());
    // One letter and 99 repeats of the same letter make up the hundred; a mixed run does not
    // match.
    const std::regex line(R"((\[[^\]]*\])\[1\] thread ([0-9]) line ([0-9]+)([a-d])\4{99}\r\n)");
    int count = 0;
    std::size_t matched = 0;
    std::string previous;
    std::vector<int> next(writers, 0);
    for (auto it = std::sregex_iterator(content.begin(), content.end(), line); it != std::sregex_iterator(); ++it) {
        ++count;
        // The iterator silently skips text that does not match. Adding up the matched lengths
        // reveals it: the sum equals the file size only if whole lines cover every byte.
        matched += std::size_t(it->length());
        const std::string stamp = (*it)[1];  // fixed width, so text order is time order
        // Equal stamps are allowed, as several lines can fall within one millisecond. The empty
        // start value sorts before any stamp.
        EXPECT_LE(previous, stamp) << "line " << count;
        previous = stamp;
        const int thread = std::stoi((*it)[2]);
        EXPECT_EQ(std::stoi((*it)[3]), next[thread]++) << "thread " << thread;
    }
    EXPECT_EQ(count, writers * perThread);
    EXPECT_EQ(matched, content.size()) << "nothing but whole lines";
}

} // namespace
