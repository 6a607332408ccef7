#pragma once
#include "logging/Log.h"
#include "platform/system/FileDescriptor.h"
#include "platform/system/ShortLock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ow::logging {

// Appends qualifying lines to this run's numbered file "logs/<name><nnnn>.log" beside the
// executable. Every line is written through to the file before Send returns, so other programs
// may read it between lines and nothing is lost when the program dies. The file stays open
// between lines while its name still leads to it as it was opened; once the file is removed,
// replaced, renamed, or given another mode or owner, the next line opens the name again, as if
// it were opened for every line.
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
    // What tells one file from another here, and a change of its mode or owner.
    struct TIdentity {
        unsigned DevMajor = 0, DevMinor = 0;
        std::uint64_t Inode = 0;
        unsigned Mode = 0, Uid = 0, Gid = 0;
        bool operator==(const TIdentity&) const = default;
    };
    // The identity of APath (relative to ADir) as statx(2) with AFlags gives it.
    static bool ReadIdentity(int ADir, const char* APath, int AFlags, TIdentity& AIdentity);
    // Opens the file unless the open one is still the one that ANamed (none: the name leads to
    // no file) describes; under the lock.
    void OpenUnlessCurrent(const std::optional<TIdentity>& ANamed);
    // Writes ALine whole to the open file; under the lock.
    void WriteLine(const std::string& ALine);

    std::int32_t FLogLevel;
    std::string FLogFile;
    TFailureReport FFailureReport;
    bool FFailing = false;  // under the lock
    TFileDescriptor FFile;  // under the lock
    TIdentity FOpened;  // the open file's, under the lock
    TShortLock FCriticalSection;
};

} // namespace ow::logging
