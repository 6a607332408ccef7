/*
 * Runs node as a child process and collects its output and exit status. RunNode finds the
 * executable through NodeExecutable, points the child's standard output and error at one pipe,
 * reads that to its end and then waits for the child, so the call blocks until both are done.
 */
#include "NodeTool.h"

#include "SpawnArguments.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace ow::test {

std::string NodeExecutable()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        std::string candidate = folder + "/node";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error("node is not on PATH: scripts/install-deps installs Node.js");
}

TToolRun RunNode(const std::string& AScript, const std::vector<std::string>& AArguments,
                 const std::vector<std::string>& AEnvironment)
{
    std::vector<std::string> args{NodeExecutable(), AScript};
    args.insert(args.end(), AArguments.begin(), AArguments.end());
    const std::string program = args[0];
    TSpawnArguments spawn(std::move(args), AEnvironment);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies without close-on-exec, so descriptors 1 and 2 survive the exec while
    // the original pipe ends do not.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, spawn.Argv(), spawn.Envp());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    TToolRun run;
    char buffer[4096];
    // read returns 0 once no writing end is open, which is why the parent's own was closed above.
    // Reading comes before waitpid because a child facing a full pipe would block and never exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        run.Output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace ow::test
