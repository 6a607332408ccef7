#pragma once
// The logger's interfaces. Levels are plain integers; lower is more urgent. An appender outputs a
// message whose level is at most its threshold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ow::logging {

class ILog {
public:
    virtual ~ILog() = default;
    virtual std::string GetMessage() const = 0;
};

class ILogAppender {
public:
    virtual ~ILogAppender() = default;
    virtual void Send(std::int32_t logLevel, const ILog& Log) = 0;
};

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Log(std::int32_t logLevel, const std::string& Msg) = 0;
    virtual void Log(std::int32_t logLevel, const ILog& Log) = 0;
    virtual void AddAppender(std::shared_ptr<ILogAppender> ALogAppender) = 0;
    virtual std::vector<std::shared_ptr<ILogAppender>> Appenders() const = 0;
};

} // namespace ow::logging
