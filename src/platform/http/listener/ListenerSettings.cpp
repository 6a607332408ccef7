/*
 * Keeps the current listener settings and the log sink, each in a function-local static behind its
 * own mutex. Settings go in and out as whole copies, so a reader cannot see a half-made change.
 */
#include "platform/http/listener/ListenerSettings.h"

#include <mutex>

namespace ow::http {

namespace {
std::mutex settingsLock;
TListenerSettings& Current()
{
    static TListenerSettings settings;
    return settings;
}
} // namespace

TListenerSettings ListenerSettings()
{
    std::lock_guard lock(settingsLock);
    return Current();
}

void SetListenerSettings(const TListenerSettings& ASettings)
{
    std::lock_guard lock(settingsLock);
    Current() = ASettings;
}

namespace {
std::mutex logLock;
TListenerLog& CurrentLog()
{
    static TListenerLog log;
    return log;
}
} // namespace

void SetListenerLog(TListenerLog ALog)
{
    std::lock_guard lock(logLock);
    CurrentLog() = std::move(ALog);
}

void ListenerLog(int ALevel, const std::string& AText)
{
    // The sink runs on a copy with the lock released, so it may itself call ListenerLog or
    // SetListenerLog without a deadlock.
    TListenerLog log;
    {
        std::lock_guard lock(logLock);
        log = CurrentLog();
    }
    if (log)
        log(ALevel, AText);
}

} // namespace ow::http
