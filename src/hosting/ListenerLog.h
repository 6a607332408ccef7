#pragma once

namespace ow::hosting {

// Sends what the listener reports (a connection limit reached) to the process-wide logger.
void LogListenerReports();

} // namespace ow::hosting
