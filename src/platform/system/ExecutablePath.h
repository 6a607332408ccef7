#pragma once
#include <string>

namespace ow {

// Full path of the running executable (symbolic links resolved), read once.
const std::string& ExeFilePath();
// Folder of the executable, ending in "/".
const std::string& ExeFolder();
// AFileName in the executable's folder.
std::string PathBesideExe(const std::string& AFileName);
// APath with the extension of its last segment replaced by AExtension (which starts with "."),
// or AExtension appended when the last segment has none.
std::string ChangeFileExt(const std::string& APath, const std::string& AExtension);

} // namespace ow
