#pragma once
// A field of variable type. "Nothing" (never assigned) and null are distinct states, although both
// are written as JSON null; a date is written as its day count, not as text.
#include "platform/system/DateTime.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace ow::service {

class TJsonVariant {
public:
    enum class TKind { Nothing, Null, Integer, Double, String, Bool, Date };

    TJsonVariant() noexcept = default;
    TJsonVariant(std::nullptr_t) noexcept : FValue(std::nullptr_t()) {}
    TJsonVariant(bool AValue) noexcept : FValue(AValue) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    TJsonVariant(T AValue) noexcept : FValue(static_cast<std::int64_t>(AValue)) {}
    TJsonVariant(double AValue) noexcept : FValue(AValue) {}
    TJsonVariant(std::string AValue) noexcept : FValue(std::move(AValue)) {}
    TJsonVariant(std::string_view AValue) : FValue(std::string(AValue)) {}
    TJsonVariant(const char* AValue) : FValue(std::string(AValue)) {}
    TJsonVariant(TDateTime AValue) noexcept : FValue(AValue) {}

    TKind Kind() const noexcept { return static_cast<TKind>(FValue.index()); }
    bool IsNothing() const noexcept { return Kind() == TKind::Nothing; }
    bool IsNull() const noexcept { return Kind() == TKind::Null; }
    // Nothing or null: written as JSON null.
    bool IsEmpty() const noexcept { return IsNothing() || IsNull(); }

    // The content of that kind; nullptr when the variant holds another kind.
    const std::int64_t* Integer() const noexcept { return std::get_if<std::int64_t>(&FValue); }
    const double* Double() const noexcept { return std::get_if<double>(&FValue); }
    const std::string* String() const noexcept { return std::get_if<std::string>(&FValue); }
    const bool* Bool() const noexcept { return std::get_if<bool>(&FValue); }
    const TDateTime* Date() const noexcept { return std::get_if<TDateTime>(&FValue); }

    friend bool operator==(const TJsonVariant&, const TJsonVariant&) = default;

private:
    struct TNothing {
        friend bool operator==(TNothing, TNothing) noexcept { return true; }
    };
    // The order follows TKind.
    std::variant<TNothing, std::nullptr_t, std::int64_t, double, std::string, bool, TDateTime> FValue;
};

} // namespace ow::service
