#pragma once
#include <string>

namespace ow::app {

// The start banner and the report of "OrdanawebServer.ini" in AExeFolder, logged at level 1.
// Fails with EConvertError when its "LogFileNum" is not an integer.
void LogStartReport(const std::string& AExeFolder);

} // namespace ow::app
