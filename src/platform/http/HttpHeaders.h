#pragma once
#include "platform/system/AsciiText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ow::http {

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
