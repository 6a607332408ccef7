#include "platform/ini/IniFile.h"

#include "platform/system/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace ow::ini {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// One line of the file: its bytes without the line end, and where it sits in the content.
struct TLine {
    std::size_t Begin;
    std::size_t End;      // end of the text, before "\r\n" or "\n"
    std::size_t Next;     // start of the following line
};

// The line that starts at APos, which must lie within the content.
TLine LineAt(const std::string& AContent, std::size_t APos) noexcept
{
    std::size_t nl = AContent.find('\n', APos);
    std::size_t next = nl == std::string::npos ? AContent.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? AContent.size() : nl;
    if (end > APos && AContent[end - 1] == '\r')
        --end;
    return {APos, end, next};
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view ALine) noexcept
{
    auto text = Trim(ALine);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    auto close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(1, close - 1));
}

bool IsComment(std::string_view ALine) noexcept
{
    auto text = Trim(ALine);
    return !text.empty() && text.front() == ';';
}

// Where a key's line and its section lie in the content.
struct TKeyLocation {
    bool SectionFound = false;
    std::size_t SectionEnd = 0;         // after the section's last non-blank line
    std::optional<TLine> KeyLine;
    std::size_t ValueBegin = 0;         // first byte of the value on KeyLine
};

TKeyLocation Locate(const std::string& AContent, std::string_view ASection, std::string_view AKey)
{
    TKeyLocation where;
    bool inSection = false;
    // Line by line in place: settings are read at every request, several keys each time.
    for (std::size_t pos = 0; pos < AContent.size();) {
        const TLine line = LineAt(AContent, pos);
        pos = line.Next;
        std::string_view text(AContent.data() + line.Begin, line.End - line.Begin);
        if (auto section = SectionName(text)) {
            if (inSection)
                break;  // only the first section of that name counts
            inSection = SameName(*section, ASection);
            if (inSection) {
                where.SectionFound = true;
                where.SectionEnd = line.Next;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(text).empty())
            where.SectionEnd = line.Next;
        if (IsComment(text))
            continue;
        auto eq = text.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(text.substr(0, eq)), AKey))
            continue;
        where.KeyLine = line;
        std::size_t value = eq + 1;
        while (value < text.size() && IsBlank(text[value]))
            ++value;
        where.ValueBegin = line.Begin + value;
        return where;
    }
    return where;
}

std::optional<std::int32_t> ParseDigits(std::string_view ADigits, int ABase, bool ANegative) noexcept
{
    // from_chars would take a sign of its own ("0x-1").
    if (ADigits.empty() || ADigits.front() == '-')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(ADigits.data(), ADigits.data() + ADigits.size(), value, ABase);
    if (error != std::errc() || end != ADigits.data() + ADigits.size())
        return std::nullopt;
    if (ANegative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The file's bytes; empty when it cannot be opened, what was read when reading fails. Plain
// reads into a buffer of the file's size: a stream cost a buffer and locale set-up per file,
// and settings files are read at every request.
std::string ReadWhole(const std::string& AFileName)
{
    const int fd = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == content.size())
            content.resize(done + 4096);  // grown since the fstat, or a size it does not tell
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    content.resize(done);
    return content;
}

} // namespace

TIniFile::TIniFile(std::string AFileName) : FFileName(std::move(AFileName)), FContent(ReadWhole(FFileName)) {}

std::optional<std::string> TIniFile::ReadValue(std::string_view ASection, std::string_view AKey) const
{
    auto value = ReadPresentValue(ASection, AKey);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> TIniFile::ReadPresentValue(std::string_view ASection, std::string_view AKey) const
{
    auto where = Locate(FContent, ASection, AKey);
    if (!where.KeyLine)
        return std::nullopt;
    std::string_view value = Trim(std::string_view(FContent).substr(where.ValueBegin, where.KeyLine->End - where.ValueBegin));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, MaxValueLength));
}

std::string TIniFile::ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault) const
{
    auto value = ReadValue(ASection, AKey);
    return value ? std::move(*value) : std::string(ADefault);
}

std::int32_t TIniFile::ReadInteger(std::string_view ASection, std::string_view AKey, std::int32_t ADefault) const
{
    auto value = ReadValue(ASection, AKey);
    if (!value)
        return ADefault;
    return ParseIniInteger(*value).value_or(ADefault);
}

bool TIniFile::ReadBool(std::string_view ASection, std::string_view AKey, bool ADefault) const
{
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(std::string_view ASection, std::string_view AKey, std::int64_t AValue)
{
    WriteString(ASection, AKey, std::to_string(AValue));
}

void TIniFile::WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue)
{
    // Read afresh: the content taken at open may be stale, and nothing else may be lost.
    std::string content = ReadWhole(FFileName);
    const std::string_view eol = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    auto where = Locate(content, ASection, AKey);
    if (where.KeyLine) {
        content.replace(where.ValueBegin, where.KeyLine->End - where.ValueBegin, AValue);
    } else {
        std::string keyLine = std::string(AKey) + "=" + std::string(AValue) + std::string(eol);
        if (where.SectionFound) {
            if (where.SectionEnd > 0 && content[where.SectionEnd - 1] != '\n')
                keyLine.insert(0, eol);
            content.insert(where.SectionEnd, keyLine);
        } else {
            if (!content.empty() && content.back() != '\n')
                content += eol;
            content += "[" + std::string(ASection) + "]" + std::string(eol) + keyLine;
        }
    }

    // Written in place, never replaced by rename: a read-only file must stay unwritten even
    // where its folder would allow a new one. The mode is checked as well because the
    // superuser's open() ignores it.
    struct stat info {};
    bool readOnly = ::stat(FFileName.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    int fd = readOnly ? -1 : ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok)
        throw EIniFileException("Unable to write to " + FFileName);
    FContent = std::move(content);
}

std::optional<std::int32_t> ParseIniInteger(std::string_view AText) noexcept
{
    if (AText.size() > 2 && AText[0] == '0' && (AText[1] == 'x' || AText[1] == 'X'))
        return ParseDigits(AText.substr(2), 16, false);
    if (!AText.empty() && AText[0] == '$')
        return ParseDigits(AText.substr(1), 16, false);
    bool negative = !AText.empty() && AText[0] == '-';
    if (!AText.empty() && (AText[0] == '-' || AText[0] == '+'))
        AText.remove_prefix(1);
    if (!AText.empty() && (AText[0] == '-' || AText[0] == '+'))
        return std::nullopt;
    return ParseDigits(AText, 10, negative);
}

std::int32_t StrToInt(std::string_view AText)
{
    if (auto value = ParseIniInteger(AText))
        return *value;
    throw EConvertError("'" + std::string(AText) + "' is not a valid integer value");
}

} // namespace ow::ini
