#pragma once
#include "logging/LogView.h"

#include <mutex>
#include <string>

namespace ow::app {

// Log view lines on standard output, one each, flushed at once; none once it has failed.
class TStdoutLogView : public logging::ILogView {
public:
    void AppendLine(const std::string& ALine) override;

private:
    std::mutex FLock;
    bool FGone = false;
    std::string FLine;  // under FLock, kept for its capacity
};

// An error the window would show in a message box: one line on standard error.
void ReportError(const std::string& AMessage);

} // namespace ow::app
