#include "platform/ini/IniFile.h"
#include "platform/ini/FileContent.h"
#include "platform/system/AsciiText.h"

#include "platform/system/Exceptions.h"
#include "platform/system/WriteAll.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace ow::ini {

namespace {

constexpr std::string_view Blanks = " \t\r\v\f";

std::string_view Trim(std::string_view s) noexcept { return TrimAny(s, Blanks); }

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
            inSection = EqualsNoCase(*section, ASection);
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
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(text.substr(0, eq)), AKey))
            continue;
        where.KeyLine = line;
        const std::size_t value = text.find_first_not_of(Blanks, eq + 1);
        where.ValueBegin = line.Begin + (value == std::string_view::npos ? text.size() : value);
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

// Where a write to APath lands: APath itself, or the file that its symbolic links lead to,
// which need not exist yet (as open() with O_CREAT would make it). None for a loop of links.
std::optional<std::string> FollowLinks(std::string APath)
{
    constexpr int maxLinks = 40;  // the kernel's own limit
    for (int link = 0; link <= maxLinks; ++link) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(APath, error);
        if (error)
            return error == std::errc::no_such_file_or_directory ? std::optional(APath) : std::nullopt;
        if (!std::filesystem::is_symlink(status))
            return APath;
        const std::filesystem::path target = std::filesystem::read_symlink(APath, error);
        if (error)
            return std::nullopt;
        APath = target.is_absolute() ? target.string() : (std::filesystem::path(APath).parent_path() / target).string();
    }
    return std::nullopt;
}

std::string FolderOf(const std::string& APath)
{
    const auto slash = APath.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : APath.substr(0, slash);
}

// A new file beside ATarget ("<target>.XXXXXX.tmp"), open for writing; -1 when none can be made.
int CreateTemporary(const std::string& ATarget, mode_t AMode, std::string& AName)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return -1;
        AName = ATarget + ".";
        for (unsigned char byte : random)
            AName += letters[byte % (sizeof letters - 1)];
        AName += ".tmp";
        int fd = ::open(AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, AMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the new file the old one's owner (where the process may: the superuser may, others
// keep at least the group where they belong to it) and then its mode, which a change of owner
// may have cleared bits of.
bool TakeOwnerAndMode(int AFd, const struct stat& AOriginal) noexcept
{
    struct stat created {};
    if (::fstat(AFd, &created) != 0)
        return false;
    if ((created.st_uid != AOriginal.st_uid || created.st_gid != AOriginal.st_gid) &&
        ::fchown(AFd, AOriginal.st_uid, AOriginal.st_gid) != 0) {
        if (::geteuid() == 0)
            return false;
        if (created.st_gid != AOriginal.st_gid)
            (void)::fchown(AFd, uid_t(-1), AOriginal.st_gid);
    }
    return ::fchmod(AFd, AOriginal.st_mode & 07777) == 0;
}

// Replaces the file's content as a whole: a temporary file beside it gets the content, is
// flushed to disk and renamed over it, and the folder is flushed. A failure before the rename
// leaves the file as it was and no temporary file behind; after it, only the folder's flush can
// fail, and then the new content is in place already.
bool ReplaceContent(const std::string& AFileName, std::string_view AContent)
{
    const auto target = FollowLinks(AFileName);
    if (!target)
        return false;
    struct stat original {};
    const bool exists = ::lstat(target->c_str(), &original) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // Only a regular file is replaced, and only one that this process may write, as it would
    // have to be to be written in place.
    if (exists && (!S_ISREG(original.st_mode) || ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0))
        return false;

    const int folder = ::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    std::string temporary;
    // A new file gets the mode that open() would have given it; a replacement starts private
    // and takes the original's mode before anything is written into it.
    const int fd = CreateTemporary(*target, exists ? 0600 : 0644, temporary);
    bool ok = fd >= 0;
    ok = ok && (!exists || TakeOwnerAndMode(fd, original));
    ok = ok && WriteAll(fd, AContent) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    ok = ok && ::rename(temporary.c_str(), target->c_str()) == 0;
    if (!ok) {
        if (fd >= 0)
            ::unlink(temporary.c_str());
        ::close(folder);
        return false;
    }
    // A file system that cannot flush a folder says EINVAL; its renames are as lasting as it
    // makes them.
    ok = ::fsync(folder) == 0 || errno == EINVAL;
    ::close(folder);
    return ok;
}

} // namespace

TIniFile::TIniFile(std::string AFileName) : FFileName(std::move(AFileName)), FContent(ReadCachedFileContent(FFileName))
{}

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
    std::string content = ReadFileContent(FFileName).Bytes;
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

    // The superuser's open() ignores the mode, so it is checked first: a read-only file stays
    // unwritten, even where its folder would allow a new one.
    struct stat info {};
    bool readOnly = ::stat(FFileName.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (readOnly || !ReplaceContent(FFileName, content))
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
