#pragma once
#include "logging/Log.h"

namespace ow::logging {

// A log message holding a text.
class TLogMessage : public ILog {
public:
    explicit TLogMessage(std::string AMsg) : FMsg(std::move(AMsg)) {}
    std::string GetMessage() const override { return FMsg; }

private:
    std::string FMsg;
};

// Hands every message, unchanged, to its appenders in the order they were attached. It takes no
// lock: appenders are attached during start-up, before other threads log.
class TLogger : public ILogger {
public:
    TLogger() = default;
    // Starts with the appenders ALogger has now (shared, not copied); empty for a null logger.
    explicit TLogger(const std::shared_ptr<ILogger>& ALogger);

    void Log(std::int32_t logLevel, const std::string& Msg) override;
    // Stops at the first appender that fails; the error reaches the caller.
    void Log(std::int32_t logLevel, const ILog& Log) override;
    void AddAppender(std::shared_ptr<ILogAppender> ALogAppender) override;
    std::vector<std::shared_ptr<ILogAppender>> Appenders() const override { return FAppenders; }

private:
    std::vector<std::shared_ptr<ILogAppender>> FAppenders;
};

// The process-wide logger; every call returns the same instance.
std::shared_ptr<ILogger> Logger();

} // namespace ow::logging
