#include "platform/http/HttpHeaders.h"

#include <algorithm>

namespace ow::http {

namespace {
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
} // namespace

bool EqualsNoCase(std::string_view A, std::string_view B) noexcept
{
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view AText, std::string_view APrefix) noexcept
{
    return AText.size() >= APrefix.size() && EqualsNoCase(AText.substr(0, APrefix.size()), APrefix);
}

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
        std::string_view rest = field.Value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            auto token = Trim(rest.substr(0, comma));
            if (EqualsNoCase(token, AToken) || token == "*")
                return;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (Trim(field.Value).empty())
            field.Value = std::string(AToken);
        else
            field.Value.append(", ").append(AToken);
        return;
    }
    FFields.push_back({std::string(AName), std::string(AToken)});
}

} // namespace ow::http
