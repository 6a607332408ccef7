#include "logging/FileLogAppender.h"

#include "logging/LogLine.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Exceptions.h"
#include "platform/system/ExecutablePath.h"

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
    // Opened before the lock: the path lookup is the longest step, and every request thread
    // that logs would wait for it. The line itself is still made and written under the lock,
    // so the lines keep the order of their time stamps.
    const int fd = ::open(FLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const int openError = fd < 0 ? errno : 0;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(FCriticalSection);
        try {
            if (fd < 0)
                ThrowIoError("Cannot open log file", FLogFile, openError);
            std::string line;
            try {
                line = FormatLogLine(logLevel, Log.GetMessage()) + "\r\n";
            } catch (...) {
                ::close(fd);
                throw;
            }
            WriteLine(fd, line);
            FFailing = false;
        } catch (const std::exception& error) {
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

void TFileLogAppender::WriteLine(int fd, const std::string& ALine) const
{
    int error = 0;
    for (std::size_t done = 0; done < ALine.size() && error == 0;) {
        ssize_t n = ::write(fd, ALine.data() + done, ALine.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += std::size_t(n);
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ThrowIoError("Cannot write to log file", FLogFile, error);
}

} // namespace ow::logging
