/*
 * Copies the arguments and the merged environment into owned strings, then builds null-terminated
 * pointer arrays over them.
 */
#include "SpawnArguments.h"

extern char** environ;

namespace ow::test {

TSpawnArguments::TSpawnArguments(std::vector<std::string> AArguments, const std::vector<std::string>& AEnvironment)
    : FArguments(std::move(AArguments))
{
    for (char** entry = environ; *entry; ++entry)
        FEnvironment.emplace_back(*entry);
    FEnvironment.insert(FEnvironment.end(), AEnvironment.begin(), AEnvironment.end());
    // Pointers are taken only once both string vectors are complete, since growth could move the
    // strings and leave them dangling.
    for (auto& argument : FArguments)
        FArgv.push_back(argument.data());
    FArgv.push_back(nullptr);
    for (auto& entry : FEnvironment)
        FEnvp.push_back(entry.data());
    FEnvp.push_back(nullptr);
}

} // namespace ow::test
