// The settings-file reader: any bytes as a settings file, the program's keys read from it, then
// one key written as the start-up writes the log file number. The write must change that key
// alone: every other key reads as before, and the written one reads back.
#include "FuzzCheck.h"

#include "platform/db/DbError.h"
#include "platform/db/DbServerAddress.h"
#include "platform/ini/IniFile.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using ow::ini::TIniFile;

std::string fileName;

struct TKey {
    const char* Section;
    const char* Key;
};
constexpr TKey keys[] = {
    {"Settings", "memoLogLevel"}, {"Settings", "FileLogLevel"}, {"Settings", "webClientVersion"},
    {"Database", "Server"},       {"Database", "Database"},      {"Database", "Username"},
    {"Database", "Password"},     {"Quickbooks", "Enabled"},
};

std::vector<std::optional<std::string>> ReadAll(const TIniFile& AFile)
{
    std::vector<std::optional<std::string>> values;
    for (const auto& key : keys)
        values.push_back(AFile.ReadPresentValue(key.Section, key.Key));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/ow-fuzz-ini-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    fileName = name;
    std::atexit([] { ::unlink(fileName.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    std::ofstream(fileName, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(AData),
                                                                       static_cast<std::streamsize>(ASize));
    TIniFile file(fileName);
    const auto before = ReadAll(file);
    (void)file.ReadInteger("Settings", "memoLogLevel", 3);
    (void)file.ReadBool("Quickbooks", "Enabled", false);
    if (auto server = file.ReadValue("Database", "Server")) {
        try {
            (void)ow::db::ParseDbServerAddress(*server);
        } catch (const ow::db::EDbError&) {
        }
    }
    const std::int32_t number = file.ReadInteger("Settings", "LogFileNum", 0);
    file.WriteInteger("Settings", "LogFileNum", std::int64_t(number) + 1);

    TIniFile written(fileName);
    if (number < INT32_MAX)  // past it the next start reads no number, and starts again at 0
        ow::fuzz::Check(written.ReadInteger("Settings", "LogFileNum", -1) == number + 1);
    ow::fuzz::Check(ReadAll(written) == before);
    return 0;
}
