#pragma once
// Runs the built program as a user would: a copy in its own folder, started from another working
// folder, its standard output and error captured, stopped by SIGTERM.
#include <chrono>
#include <string>
#include <vector>

#include "FreePort.h"

#include <sys/types.h>

namespace ow::test {

class TProgramRunner {
public:
    // Copies AExecutable into AFolder as "OrdanawebServer".
    TProgramRunner(const std::string& AExecutable, const std::string& AFolder);
    // Runs AFolder's own "OrdanawebServer" where it lies, with AFolder as working folder, as the
    // service unit does.
    explicit TProgramRunner(const std::string& AFolder);
    ~TProgramRunner();  // kills the program if it still runs

    const std::string& Executable() const noexcept { return FExecutable; }
    // A command that the program is started through, such as one that changes the user; it
    // must exec the program in its own process, so that the signals reach the program.
    void SetLauncher(std::vector<std::string> ALauncher) { FLauncher = std::move(ALauncher); }

    void Start(const std::vector<std::string>& AArguments = {"--headless"},
               const std::vector<std::string>& AEnvironment = {});
    // Starts with standard output into a pipe and returns its reading end, which the caller
    // closes (Stdout() then stays empty).
    int StartPiped(const std::vector<std::string>& AArguments = {"--headless"});
    // Polls the output until a line contains AText; false when the deadline passes or the
    // program ends first.
    bool WaitForOutput(const std::string& AText, std::chrono::milliseconds ATimeout = std::chrono::seconds(15));
    // Waits for the program to end; the exit status, or -1 on time-out or death by signal.
    int WaitForExit(std::chrono::milliseconds ATimeout = std::chrono::seconds(15));
    // SIGTERM, then WaitForExit.
    int Terminate(std::chrono::milliseconds ATimeout = std::chrono::seconds(15));
    // Sends ASignal if it still runs, and returns at once.
    void Signal(int ASignal);
    bool Running();

    std::string Stdout() const;
    std::string Stderr() const;
    std::vector<std::string> StdoutLines() const;

private:
    void Spawn(const std::vector<std::string>& AArguments, const std::vector<std::string>& AEnvironment, int AStdout);

    std::string FFolder;
    std::string FExecutable;
    std::string FWorkingFolder = "/";
    std::vector<std::string> FLauncher;
    pid_t FPid = -1;
    int FExitStatus = -1;
};

// The full path of the built program, from the OW_PROGRAM compile definition.
std::string BuiltProgram();

} // namespace ow::test
