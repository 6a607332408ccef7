/*
 * Rewrites SQL with ":NAME" parameters into the "?" form that prepared statements take. A single
 * pass copies quoted texts and comments unchanged, so a colon in them is never taken for a
 * parameter, and notes each name it replaces.
 */
#include "platform/db/SqlParameters.h"
#include "platform/system/AsciiText.h"

#include <algorithm>

namespace ow::db {

namespace {

bool IsNameStart(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) noexcept
{
    // Digits may only follow the first character, so ":30" is no parameter.
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// The end of a quoted text starting at APos (its opening quote); a backslash escapes the next
// character in '...' and "...", a doubled quote stands for itself.
std::size_t SkipQuoted(std::string_view ASql, std::size_t APos) noexcept
{
    const char quote = ASql[APos];
    for (std::size_t i = APos + 1; i < ASql.size(); ++i) {
        // Between backticks a backslash is an ordinary character.
        if (ASql[i] == '\\' && quote != '`') {
            ++i;
            continue;
        }
        if (ASql[i] == quote) {
            if (i + 1 < ASql.size() && ASql[i + 1] == quote) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    // A quote that is never closed takes the rest of the text, so nothing after it is replaced.
    return ASql.size();
}

// "--" starts a comment only when a blank, a control character or the end follows.
bool IsDashComment(std::string_view ASql, std::size_t APos) noexcept
{
    if (ASql.substr(APos, 2) != "--")
        return false;
    return APos + 2 == ASql.size() || static_cast<unsigned char>(ASql[APos + 2]) <= ' ';
}

} // namespace

TPositionalSql ToPositionalSql(std::string_view ASql)
{
    TPositionalSql result;
    result.Sql.reserve(ASql.size());
    std::size_t i = 0;
    // Copies from i up to AEnd and moves i there, so each branch only has to find its end.
    auto copyTo = [&](std::size_t AEnd) {
        result.Sql.append(ASql.substr(i, AEnd - i));
        i = AEnd;
    };
    while (i < ASql.size()) {
        const char c = ASql[i];
        if (c == '\'' || c == '"' || c == '`') {
            copyTo(SkipQuoted(ASql, i));
        } else if (c == '#' || IsDashComment(ASql, i)) {
            auto end = ASql.find('\n', i);
            copyTo(end == std::string_view::npos ? ASql.size() : end);
        } else if (c == '/' && ASql.substr(i, 2) == "/*") {
            auto end = ASql.find("*/", i + 2);
            // A name must start right after the colon, which leaves ":=" alone, and the second
            // colon of "::" starts no parameter.
            copyTo(end == std::string_view::npos ? ASql.size() : end + 2);
        } else if (c == ':' && i + 1 < ASql.size() && IsNameStart(ASql[i + 1]) && (i == 0 || ASql[i - 1] != ':')) {
            std::size_t end = i + 1;
            while (end < ASql.size() && IsNameChar(ASql[end]))
                ++end;
            std::string name(ASql.substr(i + 1, end - i - 1));
            // Names keeps the first spelling only, while Placeholders gets an entry for every "?"
            // in order: ":Id, :ID" becomes "?, ?" with the name Id and the placeholders Id and ID.
            if (std::none_of(result.Names.begin(), result.Names.end(),
                             [&](const std::string& AKnown) { return EqualsNoCase(AKnown, name); }))
                result.Names.push_back(name);
            result.Placeholders.push_back(std::move(name));
            result.Sql += '?';
            i = end;
        } else {
            result.Sql += c;
            ++i;
        }
    }
    return result;
}

} // namespace ow::db
