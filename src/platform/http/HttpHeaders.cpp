/*
 * Looks up and edits header fields by scanning a flat list from the front, which keeps arrival
 * order and lets a name occur more than once. Lookups answer with the first match as a view into
 * the stored value, so a later change to the list can leave that view dangling.
 */
#include "platform/http/HttpHeaders.h"

#include <algorithm>

namespace ow::http {

std::optional<std::string_view> THttpHeaders::Find(std::string_view AName) const noexcept
{
    for (const auto& field : FFields)
        if (EqualsNoCase(field.Name, AName))
            return std::string_view(field.Value);
    return std::nullopt;
}

std::string_view THttpHeaders::Get(std::string_view AName) const noexcept
{
    return Find(AName).value_or(std::string_view());
}

void THttpHeaders::Add(std::string AName, std::string AValue)
{
    FFields.push_back({std::move(AName), std::move(AValue)});
}

void THttpHeaders::Set(std::string_view AName, std::string AValue)
{
    auto first = std::find_if(FFields.begin(), FFields.end(),
                              [&](const TField& f) { return EqualsNoCase(f.Name, AName); });
    if (first == FFields.end()) {
        FFields.push_back({std::string(AName), std::move(AValue)});
        return;
    }
    // Erasing starts behind the first match, so its place and new value stay while later
    // duplicates go.
    first->Value = std::move(AValue);
    FFields.erase(std::remove_if(first + 1, FFields.end(),
                                 [&](const TField& f) { return EqualsNoCase(f.Name, AName); }),
                  FFields.end());
}

void THttpHeaders::Remove(std::string_view AName)
{
    std::erase_if(FFields, [&](const TField& f) { return EqualsNoCase(f.Name, AName); });
}

void THttpHeaders::AddToken(std::string_view AName, std::string_view AToken)
{
    for (auto& field : FFields) {
        if (!EqualsNoCase(field.Name, AName))
            continue;
        // A "*" in the list already stands for every token, as in "Vary: *".
        if (ListHasToken(field.Value, AToken) || ListHasToken(field.Value, "*"))
            return;
        // An empty value takes the token alone, since appending would leave a leading comma;
        // "Origin" added to "Accept-Encoding" gives "Accept-Encoding, Origin".
        if (TrimSpaces(field.Value).empty())
            field.Value = std::string(AToken);
        else
            field.Value.append(", ").append(AToken);
        return;
    }
    FFields.push_back({std::string(AName), std::string(AToken)});
}

} // namespace ow::http
