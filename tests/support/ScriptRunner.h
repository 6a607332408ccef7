#pragma once
// Runs a script of the checkout's scripts/ folder, or any command, and collects what it wrote.
#include <string>
#include <vector>

namespace ow::test {

struct TScriptResult {
    int Status = -1;  // exit status, or -1 when the script did not exit normally
    std::string Output;  // standard output and standard error, interleaved
};

// AEnvironment: "NAME=value" entries added to the script's environment.
TScriptResult RunScript(const std::string& AName, const std::vector<std::string>& AArguments,
                        const std::vector<std::string>& AEnvironment = {});

// AText as one word of a shell command.
std::string ShellQuoted(const std::string& AText);

// Runs ACommand (its words, each passed as it is) through the shell with no input.
TScriptResult RunCommand(const std::vector<std::string>& ACommand);

// The checkout's folder, without a trailing "/".
std::string SourceDir();

}  // namespace ow::test
