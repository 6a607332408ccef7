#pragma once
// Settings files: "[Section]" lines and "Key=Value" lines, names without regard to case.
// A reader takes the file's content when it is opened and holds no file open afterwards, so an
// edit made while the program runs is seen by the next reader (a content kept from an earlier
// reader serves only while the file is unchanged).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ow::ini {

// At most this many characters of a value are read.
constexpr std::size_t MaxValueLength = 2047;

class TIniFile {
public:
    // A file that does not exist or cannot be read reads as empty.
    explicit TIniFile(std::string AFileName);

    const std::string& FileName() const noexcept { return FFileName; }

    // The value of the first such key in the first such section; none when absent or empty.
    std::optional<std::string> ReadValue(std::string_view ASection, std::string_view AKey) const;
    // The same, except that a key present with an empty value gives the empty text: for settings
    // where an empty value means something (an empty password).
    std::optional<std::string> ReadPresentValue(std::string_view ASection, std::string_view AKey) const;
    std::string ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault) const;
    std::int32_t ReadInteger(std::string_view ASection, std::string_view AKey, std::int32_t ADefault) const;
    bool ReadBool(std::string_view ASection, std::string_view AKey, bool ADefault) const;

    // Replaces the key's value, or adds the key, the section and the file as needed; every other
    // byte of the file stays as it was. The file is never written in place: the new content goes
    // into a temporary file beside it (through symbolic links, beside their target), which is
    // flushed to disk, given the file's mode and, where the process may (as the superuser), its
    // owner, and renamed over it; the folder is flushed after. So a crash or a full disk leaves
    // the old content or the new one, whole. Fails with EIniFileException "Unable to write to
    // <file>" (the name as given) for a read-only file (no write bit in its mode, whoever the
    // process is), one that this process may not write, one that is not a regular file, or any
    // failure on the way; a failure before the rename leaves the file as it was and no temporary
    // file behind (a failure to flush the folder after it leaves the new content in place).
    void WriteInteger(std::string_view ASection, std::string_view AKey, std::int64_t AValue);
    void WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue);

private:
    std::string FFileName;
    std::string FContent;
};

// Integer rule of settings values: "0x"/"0X" prefix (in a value longer than two characters) or
// "$" prefix for hexadecimal, else decimal with an optional sign; the whole text must parse and
// fit in a signed 32-bit integer.
std::optional<std::int32_t> ParseIniInteger(std::string_view AText) noexcept;
// The same rule, failing with EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view AText);

} // namespace ow::ini
