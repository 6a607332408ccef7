#include "logging/MemoLogAppender.h"

#include "logging/LogLine.h"

namespace ow::logging {

TMemoLogAppender::TMemoLogAppender(std::int32_t ALogLevel, std::shared_ptr<ILogView> ALogMemo)
    : FLogLevel(ALogLevel), FLogMemo(std::move(ALogMemo))
{
}

void TMemoLogAppender::Send(std::int32_t logLevel, const ILog& Log)
{
    std::lock_guard lock(FCriticalSection);
    std::string line = FormatLogLine(logLevel, Log.GetMessage());
    if (logLevel <= FLogLevel)
        FLogMemo->AppendLine(line);
}

} // namespace ow::logging
