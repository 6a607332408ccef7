/*
 * Passes each message to a list of shared appenders on the caller's thread; a plain text is first
 * wrapped as a log message, so both overloads take one path.
 */
#include "logging/Logger.h"

namespace ow::logging {

TLogger::TLogger(const std::shared_ptr<ILogger>& ALogger)
{
    if (ALogger)
        FAppenders = ALogger->Appenders();
}

void TLogger::Log(std::int32_t logLevel, const std::string& Msg)
{
    Log(logLevel, TLogMessage(Msg));
}

void TLogger::Log(std::int32_t logLevel, const ILog& Log)
{
    for (const auto& appender : FAppenders)
        appender->Send(logLevel, Log);
}

void TLogger::AddAppender(std::shared_ptr<ILogAppender> ALogAppender)
{
    FAppenders.push_back(std::move(ALogAppender));
}

std::shared_ptr<ILogger> Logger()
{
    // Initialized once, even when several threads make the first call together.
    static const std::shared_ptr<ILogger> instance = std::make_shared<TLogger>();
    return instance;
}

} // namespace ow::logging
