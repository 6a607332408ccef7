/*
 * Starts a server executable as a child process, watches its output and tracks how it ended. Start
 * and StartPiped both go through Spawn, which sends the output to files in FFolder or to a pipe.
 * The waiting methods poll Running, which reaps the child and records its end in FExitStatus; FPid
 * and FExitStatus are the shared state that decides whether a signal may still be sent.
 */
#include "ProgramRunner.h"

#include "SpawnArguments.h"
#include "TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ow::test {

// AFolder is joined to file names as it stands, so it must end with a slash. It should also be
// absolute, because the child changes to "/" before the executable's path is resolved.
TProgramRunner::TProgramRunner(const std::string& AExecutable, const std::string& AFolder)
    : FFolder(AFolder), FExecutable(AFolder + "OrdanawebServer")
{
    std::filesystem::copy_file(AExecutable, FExecutable, std::filesystem::copy_options::overwrite_existing);
}

TProgramRunner::TProgramRunner(const std::string& AFolder)
    : FFolder(AFolder), FExecutable(AFolder + "OrdanawebServer"), FWorkingFolder(AFolder)
{
}

TProgramRunner::~TProgramRunner()
{
    // Running comes first so that a child already reaped is not signalled; its process number may
    // belong to another process by then. The waitpid after the kill leaves no zombie.
    if (FPid > 0 && Running()) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

void TProgramRunner::Start(const std::vector<std::string>& AArguments, const std::vector<std::string>& AEnvironment)
{
    Spawn(AArguments, AEnvironment, -1);
}

int TProgramRunner::StartPiped(const std::vector<std::string>& AArguments)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    try {
        Spawn(AArguments, {}, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // The parent's writing end is closed by now, so the caller reads end-of-file once the child
    // and its heirs have closed theirs.
    return fds[0];
}

void TProgramRunner::Spawn(const std::vector<std::string>& AArguments, const std::vector<std::string>& AEnvironment,
                           int AStdout)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative AStdout selects the file. O_TRUNC discards the output of an earlier run, which
    // WaitForOutput could otherwise match.
    if (AStdout >= 0)
        posix_spawn_file_actions_adddup2(&actions, AStdout, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, (FFolder + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addopen(&actions, 2, (FFolder + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Started from another working folder: the program must find its files beside itself.
    posix_spawn_file_actions_addchdir_np(&actions, FWorkingFolder.c_str());

    std::vector<std::string> args = FLauncher;
    args.push_back(FExecutable);
    args.insert(args.end(), AArguments.begin(), AArguments.end());
    // With a launcher of {"env"} the child runs env with the executable's path as its first
    // argument; without one the executable itself is started. posix_spawnp searches PATH for a
    // name that has no slash.
    const std::string program = args.front();
    TSpawnArguments spawn(std::move(args), AEnvironment);
    int error = posix_spawnp(&FPid, program.c_str(), &actions, nullptr, spawn.Argv(), spawn.Envp());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + FExecutable);
}

bool TProgramRunner::Running()
{
    if (FPid <= 0 || FExitStatus != -1)
        return false;
    int status = 0;
    pid_t done = ::waitpid(FPid, &status, WNOHANG);
    if (done == 0)
        return true;
    // An exit with status 3 is stored as 3, and death by SIGKILL (9) as 1009. Any value but -1
    // makes later calls return false without another waitpid, since a child can be reaped only
    // once.
    FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return false;
}

bool TProgramRunner::WaitForOutput(const std::string& AText, std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Sampled before the output is read: if the program has ended by now, the read below sees
        // all it wrote, so text printed just before the exit is still found.
        bool running = Running();
        if (Stdout().find(AText) != std::string::npos)
            return true;
        if (!running)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int TProgramRunner::WaitForExit(std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Values from 1000 up mean death by signal, which callers see as -1, the same as a time-out.
    return FExitStatus >= 1000 ? -1 : FExitStatus;
}

int TProgramRunner::Terminate(std::chrono::milliseconds ATimeout)
{
    Signal(SIGTERM);
    return WaitForExit(ATimeout);
}

void TProgramRunner::Signal(int ASignal)
{
    // This also covers a runner that never started anything: FPid is then -1, and kill with -1
    // would signal every process this user may signal.
    if (Running())
        ::kill(FPid, ASignal);
}

std::string TProgramRunner::Stdout() const
{
    return std::filesystem::exists(FFolder + "stdout.txt") ? ReadFile(FFolder + "stdout.txt") : std::string();
}

std::string TProgramRunner::Stderr() const
{
    return std::filesystem::exists(FFolder + "stderr.txt") ? ReadFile(FFolder + "stderr.txt") : std::string();
}

std::vector<std::string> TProgramRunner::StdoutLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(Stdout());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string BuiltProgram()
{
#ifdef OW_PROGRAM
    return OW_PROGRAM;
#else
    throw std::runtime_error("OW_PROGRAM is not defined for this test");
#endif
}

} // namespace ow::test
