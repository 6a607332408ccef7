/*
 * Logs a banner and then selected settings through the process-wide logger, one line per entry.
 * Values are shown as the ini file holds them; a missing key is reported as such, for some keys
 * with a default beside it, and never filled in.
 */
#include "app/StartReport.h"

#include "logging/Logger.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Version.h"

namespace ow::app {

namespace {

void Log(const std::string& AText)
{
    logging::Logger()->Log(1, AText);
}

// "<prefix><value>", or "<prefix>Entry not found<suffix>" when the key has no value.
void Report(const ini::TIniFile& AIni, const char* ASection, const char* AKey, const std::string& APrefix,
            const std::string& ANotFoundSuffix = "")
{
    auto value = AIni.ReadValue(ASection, AKey);
    Log(APrefix + (value ? *value : "Entry not found" + ANotFoundSuffix));
}

} // namespace

// The lines go out one by one as the file is examined. A LogFileNum of 8 is reported as 7; one
// that is not an integer throws at that point, so the lines before it are already logged and the
// Database section is not.
void LogStartReport(const std::string& AExeFolder)
{
    const std::string stars(55, '*');
    Log(stars);
    Log("*                  OrdanawebServer                   *");
    Log("                  Version: " + std::string(FileVersionText()) + "               ");
    Log("");
    Log(stars);
    Log("");

    const ini::TIniFile iniFile(AExeFolder + "OrdanawebServer.ini");
    Log("iniFile: " + iniFile.FileName());
    Log("");
    Log("--- Settings ---");
    Report(iniFile, "Settings", "MemoLogLevel", "--Settings->memoLogLevel: ", " - default: 3");
    Report(iniFile, "Settings", "FileLogLevel", "--Settings->fileLogLevel: ", " - default: 4");
    Log("");
    // The file holds the number of the next log file; the report shows the current one.
    if (auto logFileNum = iniFile.ReadValue("Settings", "LogFileNum"))
        Log("--Settings->LogFileNum: " + std::to_string(std::int64_t(ini::StrToInt(*logFileNum)) - 1));
    else
        Log("--Settings->LogFileNum: Entry not found");

    Log("--- Database ---");
    Report(iniFile, "Database", "Server", "--Database->Server: ");
    Report(iniFile, "Database", "Database", "----Database->Database: ");
    Report(iniFile, "Database", "Username", "----Database->Username: ");
    // The password stays out of the log: a fixed mask, whatever its length, shows only that an
    // entry exists.
    Log(std::string("----Database->Password: ") +
        (iniFile.ReadValue("Database", "Password") ? "xxxxxxxx" : "Entry not found"));
    Log("");
}

} // namespace ow::app
