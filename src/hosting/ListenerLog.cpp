/*
 * Forwards the listener's reports to the logger, which is looked up anew for each report.
 */
#include "hosting/ListenerLog.h"

#include "logging/Logger.h"
#include "platform/http/listener/ListenerSettings.h"

namespace ow::hosting {

void LogListenerReports()
{
    http::SetListenerLog([](int ALevel, const std::string& AText) { logging::Logger()->Log(ALevel, AText); });
}

} // namespace ow::hosting
