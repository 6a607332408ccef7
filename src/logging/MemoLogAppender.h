#pragma once
#include "logging/Log.h"
#include "logging/LogView.h"

#include <memory>
#include <mutex>

namespace ow::logging {

class TMemoLogAppender : public ILogAppender {
public:
    TMemoLogAppender(std::int32_t ALogLevel, std::shared_ptr<ILogView> ALogMemo);
    void Send(std::int32_t logLevel, const ILog& Log) override;

private:
    std::int32_t FLogLevel;
    std::shared_ptr<ILogView> FLogMemo;
    std::mutex FCriticalSection;
};

} // namespace ow::logging
