#pragma once
// The argument and environment vectors that posix_spawn takes, built from strings.
#include <string>
#include <vector>

namespace ow::test {

class TSpawnArguments {
public:
    // AArguments[0] is the program; AEnvironment ("NAME=value") is added to this process's.
    TSpawnArguments(std::vector<std::string> AArguments, const std::vector<std::string>& AEnvironment);
    TSpawnArguments(const TSpawnArguments&) = delete;
    TSpawnArguments& operator=(const TSpawnArguments&) = delete;

    char* const* Argv() noexcept { return FArgv.data(); }
    char* const* Envp() noexcept { return FEnvp.data(); }

private:
    std::vector<std::string> FArguments;
    std::vector<std::string> FEnvironment;
    std::vector<char*> FArgv;
    std::vector<char*> FEnvp;
};

} // namespace ow::test
