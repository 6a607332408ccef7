/*
 * Builds one shell command line from separately quoted words, runs it through popen and gathers
 * its output and exit status. RunScript only prepends env and the script's path before handing
 * over to RunCommand.
 */
#include "ScriptRunner.h"

#include <sys/wait.h>

#include <cstdio>

namespace ow::test {

std::string ShellQuoted(const std::string& AText)
{
    // Inside single quotes only a quote is special, so each one closes, escapes and reopens: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : AText)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string SourceDir()
{
    return OW_SOURCE_DIR;
}

TScriptResult RunCommand(const std::vector<std::string>& ACommand)
{
    std::string command;
    for (const auto& word : ACommand)
        command += (command.empty() ? "" : " ") + ShellQuoted(word);
    command += " </dev/null 2>&1";
    TScriptResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.Output.append(buffer, n);
    // The output is read to its end first, as a child blocked on a full pipe would never exit.
    int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    return result;
}

TScriptResult RunScript(const std::string& AName, const std::vector<std::string>& AArguments,
                        const std::vector<std::string>& AEnvironment)
{
    std::vector<std::string> command{"env"};
    command.insert(command.end(), AEnvironment.begin(), AEnvironment.end());
    command.push_back(SourceDir() + "/scripts/" + AName);
    command.insert(command.end(), AArguments.begin(), AArguments.end());
    return RunCommand(command);
}

}  // namespace ow::test
