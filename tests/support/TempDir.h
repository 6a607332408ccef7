#pragma once
#include <string>

namespace ow::test {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const noexcept { return FPath; }
    std::string operator/(const std::string& AName) const { return FPath + AName; }

private:
    std::string FPath;
};

void WriteFile(const std::string& APath, const std::string& ABytes);
std::string ReadFile(const std::string& APath);

} // namespace ow::test
