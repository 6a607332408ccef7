#pragma once
// Runs a script of the checkout's scripts/ folder and collects what it wrote.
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

// The checkout's folder, without a trailing "/".
std::string SourceDir();

}  // namespace ow::test
