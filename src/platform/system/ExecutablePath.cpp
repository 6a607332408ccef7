/*
 * Locates the running program through Linux's /proc/self/exe and derives neighbouring paths from
 * it. The path and the folder are each worked out on first use and then kept.
 */
#include "platform/system/ExecutablePath.h"

#include "platform/system/Exceptions.h"

#include <filesystem>
#include <system_error>

namespace ow {

const std::string& ExeFilePath()
{
    // If the lambda throws, the static stays uninitialized and the next call tries again.
    static const std::string path = [] {
        std::error_code error;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            throw EInOutError("Cannot determine the executable's path: " + error.message());
        return exe.string();
    }();
    return path;
}

const std::string& ExeFolder()
{
    static const std::string folder = [] {
        const std::string& exe = ExeFilePath();
        return exe.substr(0, exe.rfind('/') + 1);
    }();
    return folder;
}

std::string PathBesideExe(const std::string& AFileName)
{
    return ExeFolder() + AFileName;
}

std::string ChangeFileExt(const std::string& APath, const std::string& AExtension)
{
    auto slash = APath.rfind('/');
    auto dot = APath.rfind('.');
    // A dot before the last slash belongs to a folder: "/opt/app.d/tool" gets the extension
    // appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return APath + AExtension;
    return APath.substr(0, dot) + AExtension;
}

} // namespace ow
