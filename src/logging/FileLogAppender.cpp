#include "logging/FileLogAppender.h"

#include "logging/LogLine.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Exceptions.h"
#include "platform/system/ExecutablePath.h"
#include "platform/system/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace ow::logging {

namespace {

std::string RunNumberText(std::int32_t ANumber)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.4d", ANumber);
    return text;
}

[[noreturn]] void ThrowIoError(const std::string& AWhat, const std::string& APath, int AErrno)
{
    throw EInOutError(AWhat + " " + APath + ": " + std::strerror(AErrno));
}

} // namespace

TFileLogAppender::TFileLogAppender(std::int32_t ALogLevel, const std::string& AFilename)
    : TFileLogAppender(ALogLevel, AFilename, ExeFolder())
{
}

TFileLogAppender::TFileLogAppender(std::int32_t ALogLevel, const std::string& AFilename, const std::string& AFolder)
    : FLogLevel(ALogLevel)
{
    const std::string logsDir = AFolder + "logs/";
    ::mkdir(logsDir.c_str(), 0755);  // a failure shows at the first message

    ini::TIniFile iniFile(AFolder + "VontrelServer.ini");
    const std::int32_t fileNum = iniFile.ReadInteger("Settings", "LogFileNum", 0);
    FLogFile = logsDir + AFilename + RunNumberText(fileNum) + ".log";
    // Widened: after the largest number the file holds one that no longer reads, and the count
    // starts again at 0.
    iniFile.WriteInteger("Settings", "LogFileNum", std::int64_t(fileNum) + 1);
}

void TFileLogAppender::Send(std::int32_t logLevel, const ILog& Log)
{
    // A line above the threshold never touches the file: opening it for every request line
    // made the lock the bottleneck of the auth server, and a log file that cannot be opened
    // failed requests that write nothing to it.
    if (logLevel > FLogLevel)
        return;
    // Looked up before the lock: the path lookup is the longest step, and every request thread
    // that logs would wait for it. Opening the file for every line cost more still, as all those
    // threads queued in the kernel for the one file. The line itself is made and written under
    // the lock, so the lines keep the order of their time stamps.
    std::optional<TIdentity> current;
    if (TIdentity named; ReadIdentity(AT_FDCWD, FLogFile.c_str(), 0, named))
        current = named;
    const std::string text = Log.GetMessage();
    std::optional<std::string> failure;
    {
        std::lock_guard lock(FCriticalSection);
        try {
            OpenUnlessCurrent(current);
            WriteLine(FormatLogLine(logLevel, text) + "\r\n");
            FFailing = false;
        } catch (const std::exception& error) {
            // The next line opens the file again.
            FFile.Reset();
            if (!FFailing)
                failure = error.what();
            FFailing = true;
        }
    }
    // Outside the lock: the report takes the view's, and no appender holds two.
    if (failure) {
        if (FFailureReport)
            FFailureReport(*failure);
        else
            std::fprintf(stderr, "%s\n", failure->c_str());
    }
}

bool TFileLogAppender::ReadIdentity(int ADir, const char* APath, int AFlags, TIdentity& AIdentity)
{
    // No time stamps on purpose: a query of the change time makes the file system give the next
    // write a fine-grained one, which puts every line's write through its journal and kept the
    // lock twice as long.
    constexpr unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;
    struct statx found {};
    if (::statx(ADir, APath, AFlags, mask, &found) != 0)
        return false;
    AIdentity = {found.stx_dev_major, found.stx_dev_minor, found.stx_ino, found.stx_mode, found.stx_uid, found.stx_gid};
    return true;
}

void TFileLogAppender::OpenUnlessCurrent(const std::optional<TIdentity>& ANamed)
{
    if (FFile && ANamed && *ANamed == FOpened)
        return;
    FFile.Reset(::open(FLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!FFile)
        ThrowIoError("Cannot open log file", FLogFile, errno);
    if (!ReadIdentity(FFile.Get(), "", AT_EMPTY_PATH, FOpened))
        ThrowIoError("Cannot open log file", FLogFile, errno);
}

void TFileLogAppender::WriteLine(const std::string& ALine)
{
    if (!WriteAll(FFile.Get(), ALine))
        ThrowIoError("Cannot write to log file", FLogFile, errno);
}

} // namespace ow::logging
