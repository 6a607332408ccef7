/*
 * Gives a test its own folder, which the destructor empties and removes, and helpers that write
 * and read whole files as raw bytes. The helpers throw on failure, while the cleanup ignores
 * errors.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ow::test {

TTempDir::TTempDir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ow-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern + "/";
}

TTempDir::~TTempDir()
{
    // The overloads taking an error code are used because an exception leaving a destructor would
    // end the process.
    std::error_code ignored;
    // Tests make files read-only; restore write access so that removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                     ignored);
    // The iterator visits only what is inside the folder, so the folder itself is handled
    // separately.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
}

void WriteFile(const std::string& APath, const std::string& ABytes)
{
    std::ofstream out(APath, std::ios::binary | std::ios::trunc);
    out << ABytes;
    if (!out)
        throw std::runtime_error("cannot write " + APath);
}

std::string ReadFile(const std::string& APath)
{
    std::ifstream in(APath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + APath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace ow::test
