#pragma once
// A log appender that keeps what it receives, for tests that check log lines.
#include "logging/Log.h"
#include "logging/Logger.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ow::test {

class TCapturingAppender : public ow::logging::ILogAppender {
public:
    void Send(std::int32_t logLevel, const ow::logging::ILog& Log) override
    {
        std::lock_guard lock(FLock);
        FEntries.emplace_back(logLevel, Log.GetMessage());
    }

    // "<level> <text>" per message.
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(FLock);
        std::vector<std::string> lines;
        for (const auto& [level, text] : FEntries)
            lines.push_back(std::to_string(level) + " " + text);
        return lines;
    }
    // The texts alone.
    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(FLock);
        std::vector<std::string> texts;
        for (const auto& entry : FEntries)
            texts.push_back(entry.second);
        return texts;
    }
    // Lines(), then forgets them.
    std::vector<std::string> Take()
    {
        auto lines = Lines();
        Clear();
        return lines;
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FEntries.clear();
    }

private:
    mutable std::mutex FLock;
    std::vector<std::pair<std::int32_t, std::string>> FEntries;
};

// One capturing appender on the process-wide logger, attached at the first call: the logger
// cannot drop appenders, so every test of a binary shares it.
inline TCapturingAppender& CaptureProcessLog()
{
    static auto appender = [] {
        auto created = std::make_shared<TCapturingAppender>();
        ow::logging::Logger()->AddAppender(created);
        return created;
    }();
    return *appender;
}

} // namespace ow::test
