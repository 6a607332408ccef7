#pragma once
#include "logging/Log.h"
#include "platform/system/ShortLock.h"

#include <functional>
#include <string>

namespace ow::logging {

// Appends qualifying lines to this run's numbered file "logs/<name><nnnn>.log" beside the
// executable. The file is opened and closed for every line it takes, so other programs may read
// it between lines and nothing is lost when the program dies.
class TFileLogAppender : public ILogAppender {
public:
    // Fixes this run's file from "LogFileNum" of "VontrelServer.ini" in AFolder and advances it.
    // Fails with "Unable to write to <ini>" when the next number cannot be stored.
    TFileLogAppender(std::int32_t ALogLevel, const std::string& AFilename);
    TFileLogAppender(std::int32_t ALogLevel, const std::string& AFilename, const std::string& AFolder);

    // Creates the file with the first line up to the threshold. A line that cannot be written is
    // lost, never the caller's failure: the first of a run of such lines is reported (by default
    // on standard error), and every later line tries again.
    void Send(std::int32_t logLevel, const ILog& Log) override;

    using TFailureReport = std::function<void(const std::string& AMessage)>;
    // Set before other threads log.
    void SetFailureReport(TFailureReport AReport) { FFailureReport = std::move(AReport); }

    const std::string& LogFile() const noexcept { return FLogFile; }

private:
    // Writes ALine to the open file fd and closes it.
    void WriteLine(int fd, const std::string& ALine) const;

    std::int32_t FLogLevel;
    std::string FLogFile;
    TFailureReport FFailureReport;
    bool FFailing = false;  // under the lock
    TShortLock FCriticalSection;
};

} // namespace ow::logging
