/*
 * Writes messages up to a level threshold to a log view.
 */
#pragma once
#include "logging/Log.h"
#include "logging/LogView.h"
#include "platform/system/ShortLock.h"

#include <memory>

namespace ow::logging {

class TMemoLogAppender : public ILogAppender {
public:
    TMemoLogAppender(std::int32_t ALogLevel, std::shared_ptr<ILogView> ALogMemo);
    void Send(std::int32_t logLevel, const ILog& Log) override;

private:
    std::int32_t FLogLevel;
    std::shared_ptr<ILogView> FLogMemo;
    // Held while a line is stamped and appended, so lines reach the view in the order of their
    // stamps.
    TShortLock FCriticalSection;
};

} // namespace ow::logging
