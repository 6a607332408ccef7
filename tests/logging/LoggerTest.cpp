/*
 * Checks how TLogger passes messages on: to its appenders in the order of attachment, unfiltered,
 * and with an appender's exception going through to the caller. Recording appenders of one test
 * write to a common trace, so a single comparison shows who received what and in which order.
 */
#include "logging/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ow::logging;

namespace {

// Records what it receives, tagged with its name.
class TRecordingAppender : public ILogAppender {
public:
    TRecordingAppender(std::string AName, std::vector<std::string>* ATrace) : FName(std::move(AName)), FTrace(ATrace) {}
    void Send(std::int32_t logLevel, const ILog& Log) override
    {
        FTrace->push_back(FName + ":" + std::to_string(logLevel) + ":" + Log.GetMessage());
    }

private:
    std::string FName;
    // Not owned: the vector is declared before the logger and the appenders in each test, so it
    // outlives them.
    std::vector<std::string>* FTrace;
};

class TFailingAppender : public ILogAppender {
public:
    void Send(std::int32_t, const ILog&) override { throw std::runtime_error("disk full"); }
};

TEST(Logger, HandsEveryMessageToEachAppenderInAttachmentOrder)
{
    std::vector<std::string> trace;
    auto first = std::make_shared<TRecordingAppender>("memo", &trace);
    auto second = std::make_shared<TRecordingAppender>("file", &trace);
    TLogger logger;
    logger.Log(1, "lost: no appender yet");
    logger.AddAppender(first);
    logger.AddAppender(second);
    logger.AddAppender(first);  // attached twice: receives twice
    logger.Log(7, "a");
    logger.Log(-2, "");
    EXPECT_EQ(trace, (std::vector<std::string>{"memo:7:a", "file:7:a", "memo:7:a", "memo:-2:", "file:-2:", "memo:-2:"}));
    EXPECT_EQ(logger.Appenders().size(), 3u);
    EXPECT_TRUE(TLogger().Appenders().empty());
}

TEST(Logger, CopyStartsWithTheSameAppendersAndThenGoesItsOwnWay)
{
    std::vector<std::string> trace;
    auto original = std::make_shared<TLogger>();
    original->AddAppender(std::make_shared<TRecordingAppender>("a", &trace));
    TLogger copy(original);
    original->AddAppender(std::make_shared<TRecordingAppender>("late", &trace));
    copy.AddAppender(std::make_shared<TRecordingAppender>("own", &trace));
    copy.Log(5, "x");
    // "late" is missing because it was attached to the original after the copy was made, and "own"
    // belongs to the copy alone.
    EXPECT_EQ(trace, (std::vector<std::string>{"a:5:x", "own:5:x"}));
    EXPECT_EQ(copy.Appenders()[0], original->Appenders()[0]);  // shared, not copied
    // A null source is accepted and gives a logger without appenders.
    EXPECT_TRUE(TLogger(std::shared_ptr<ILogger>()).Appenders().empty());
}

TEST(Logger, AFailingAppenderStopsTheMessageAndReachesTheCaller)
{
    std::vector<std::string> trace;
    TLogger logger;
    logger.AddAppender(std::make_shared<TRecordingAppender>("before", &trace));
    logger.AddAppender(std::make_shared<TFailingAppender>());
    logger.AddAppender(std::make_shared<TRecordingAppender>("after", &trace));
    EXPECT_THROW(logger.Log(1, "m"), std::runtime_error);
    // Appenders ahead of the failing one have already received the message, and nothing takes that
    // back; those behind it receive nothing.
    EXPECT_EQ(trace, std::vector<std::string>{"before:1:m"});
}

TEST(Logger, ProcessWideInstanceIsOne)
{
    // Both calls must return the same pointer, so code in different places shares one list of
    // appenders.
    EXPECT_EQ(Logger(), Logger());
    EXPECT_NE(Logger(), nullptr);
}

} // namespace
