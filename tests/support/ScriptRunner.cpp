#include "ScriptRunner.h"

#include <sys/wait.h>

#include <cstdio>

namespace ow::test {

namespace {

std::string ShellQuoted(const std::string& AText)
{
    std::string quoted = "'";
    for (char c : AText)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string SourceDir()
{
    return OW_SOURCE_DIR;
}

TScriptResult RunScript(const std::string& AName, const std::vector<std::string>& AArguments,
                        const std::vector<std::string>& AEnvironment)
{
    std::string command = "env";
    for (const auto& variable : AEnvironment)
        command += " " + ShellQuoted(variable);
    command += " " + ShellQuoted(SourceDir() + "/scripts/" + AName);
    for (const auto& argument : AArguments)
        command += " " + ShellQuoted(argument);
    command += " </dev/null 2>&1";
    TScriptResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.Output.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    return result;
}

}  // namespace ow::test
