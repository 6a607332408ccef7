#pragma once
// Runs the Node.js tools of the tests (installed by scripts/install-node-tools).
#include <string>
#include <vector>

namespace ow::test {

struct TToolRun {
    int Status = -1;     // exit status; -1 when it did not end normally
    std::string Output;  // standard output and standard error together
};

// The node executable on PATH; throws when there is none.
std::string NodeExecutable();

// node AScript AArguments..., with AEnvironment ("NAME=value") added to this process's.
TToolRun RunNode(const std::string& AScript, const std::vector<std::string>& AArguments,
                 const std::vector<std::string>& AEnvironment = {});

} // namespace ow::test
