#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ow::http {

bool EqualsNoCase(std::string_view A, std::string_view B) noexcept;
// AText without the spaces and tabs around it.
std::string_view TrimSpaces(std::string_view AText) noexcept;
bool StartsWithNoCase(std::string_view AText, std::string_view APrefix) noexcept;
// AText with its ASCII letters in lower case.
std::string LowerAscii(std::string_view AText);
// Whether a comma-separated field value ("close, keep-alive") lists AToken, any case.
bool ListHasToken(std::string_view AList, std::string_view AToken) noexcept;

// Header fields in arrival order; names compare without regard to case.
class THttpHeaders {
public:
    struct TField {
        std::string Name;
        std::string Value;
    };

    const std::vector<TField>& Fields() const noexcept { return FFields; }

    // The first field of that name.
    std::optional<std::string_view> Find(std::string_view AName) const noexcept;
    bool Has(std::string_view AName) const noexcept { return Find(AName).has_value(); }
    // Find() or the empty text.
    std::string_view Get(std::string_view AName) const noexcept;

    void Add(std::string AName, std::string AValue);
    // Replaces every field of that name by one, kept at the first one's place.
    void Set(std::string_view AName, std::string AValue);
    void Remove(std::string_view AName);
    void Clear() noexcept { FFields.clear(); }
    // Adds AToken to a comma-separated list header ("Vary") unless it is listed already.
    void AddToken(std::string_view AName, std::string_view AToken);

private:
    std::vector<TField> FFields;
};

} // namespace ow::http
