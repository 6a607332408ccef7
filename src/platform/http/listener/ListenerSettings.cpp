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

} // namespace ow::http
