#include "logging/MemoLogAppender.h"

#include "logging/LogLine.h"

#include <mutex>

namespace ow::logging {

TMemoLogAppender::TMemoLogAppender(std::int32_t ALogLevel, std::shared_ptr<ILogView> ALogMemo)
    : FLogLevel(ALogLevel), FLogMemo(std::move(ALogMemo))
{
}

void TMemoLogAppender::Send(std::int32_t logLevel, const ILog& Log)
{
    // Above the threshold there is nothing to show, and no reason to wait for the lock.
    if (logLevel > FLogLevel)
        return;
    const std::string text = Log.GetMessage();
    std::lock_guard lock(FCriticalSection);
    FLogMemo->AppendLine(FormatLogLine(logLevel, text));
}

} // namespace ow::logging
