/*
 * Turns parsed JSON into typed values, choosing one branch of ReadJson at compile time from the
 * target's type. ReadRecordText parses a text and hands it to ReadJson, which passes a record on
 * to ReadRecord; that calls ReadJson again for each field present, so nested JSON is read by
 * recursion. One context travels through all these calls and supplies the objects for plain
 * pointer fields. A failure throws out of the whole read, and fields of the target record set
 * before it keep their new values.
 */
#pragma once
// Reads JSON into records and values. Member names match fields exactly (letter case included);
// members that name no field are ignored; absent members leave their field as it is. null reads
// as the field's empty value (empty text, 0, false, no object, empty list). A value of the wrong
// JSON type, for instance a number for a text field, fails with EJsonReadError.
#include "platform/service/JsonVariant.h"
#include "platform/service/ManagedObjects.h"
#include "platform/service/Record.h"
#include "platform/system/DateTime.h"
#include "platform/system/Exceptions.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace ow::service {

OW_DECLARE_EXCEPTION(EJsonReadError, Exception);

// The text as JSON; EJsonReadError with the parser's message when it is not.
boost::json::value ParseJson(std::string_view AText);

// Where records read into plain pointer fields are kept; without one, such fields cannot be read.
class TJsonReadContext {
public:
    // Only the pointer is kept, so the store must outlive the context's use.
    explicit TJsonReadContext(TManagedObjects* AObjects = nullptr) noexcept : FObjects(AObjects) {}

    template <class T>
    T* NewObject();

private:
    TManagedObjects* FObjects;
};

namespace detail {
// Being noreturn, these let the code after a failed check rely on it, such as the use of record
// after the null test.
[[noreturn]] void ThrowWrongType(std::string_view AName, std::string_view AExpected, const boost::json::value& AFound);
[[noreturn]] void ThrowBadValue(std::string_view AName, std::string_view AProblem);
[[noreturn]] void ThrowNoObjectStore(std::string_view AName);
} // namespace detail

// Declared ahead because ReadRecord and ReadJson call each other; the default for AName may stand
// only here, not again on the definition.
template <class T>
void ReadJson(const boost::json::value& AJson, T& AValue, TJsonReadContext& AContext, std::string_view AName = {});

template <CRecord T>
void ReadRecord(const boost::json::object& AJson, T& ARecord, TJsonReadContext& AContext)
{
    // Loops over the fields, not the JSON members, so a member that names no field is never
    // visited and its type cannot cause an error.
    ForEachField<T>([&](const char* AName, auto AField) {
        if (const auto* member = AJson.if_contains(AName))
            ReadJson(*member, ARecord.*AField, AContext, AName);
    });
}

template <class T>
T* TJsonReadContext::NewObject()
{
    if (!FObjects)
        return nullptr;
    // The caller gets a non-owning pointer, valid only while the store keeps the record.
    return FObjects->New<T>().Get();
}

template <class T>
void ReadJson(const boost::json::value& AJson, T& AValue, TJsonReadContext& AContext, std::string_view AName)
{
    if constexpr (TIsText<T>::value) {
        if (AJson.is_null())
            AValue.clear();
        else if (AJson.is_string())
            AValue.assign(AJson.get_string().data(), AJson.get_string().size());
        else
            detail::ThrowWrongType(AName, "a string", AJson);
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool must be tested before the arithmetic branch, since std::is_arithmetic_v<bool> is
        // true and a JSON true would be refused there as not a number.
        if (AJson.is_null())
            AValue = false;
        else if (AJson.is_bool())
            AValue = AJson.get_bool();
        else
            detail::ThrowWrongType(AName, "true or false", AJson);
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (AJson.is_null()) {
            AValue = T();
            return;
        }
        if (!AJson.is_number())
            detail::ThrowWrongType(AName, "a number", AJson);
        boost::system::error_code error;
        // Integers must convert exactly: for a 32-bit field 2.0 reads as 2, while 2.5 and
        // 3000000000 fail. AValue is assigned only afterwards, so a refused number leaves it
        // unchanged.
        T number = AJson.to_number<T>(error);
        if (error)
            detail::ThrowBadValue(AName, std::is_integral_v<T> ? "not an integer in the field's range"
                                                                 : "not a number in the field's range");
        AValue = number;
    } else if constexpr (std::is_same_v<T, TDateTime>) {
        // A number is taken as the date's raw double, the form in which TJsonSerializer writes a
        // date held in a TJsonVariant.
        if (AJson.is_null())
            AValue = TDateTime();
        else if (AJson.is_number())
            AValue = TDateTime(AJson.to_number<double>());
        else if (!AJson.is_string())
            detail::ThrowWrongType(AName, "a date-time text", AJson);
        else if (auto date = TDateTime::TryParseIsoText(AJson.get_string()))
            AValue = *date;
        else
            detail::ThrowBadValue(AName, "not a date-time text (YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss[.zzz]])");
    } else if constexpr (std::is_same_v<T, TJsonVariant>) {
        // JSON has no date kind, so a date written from a variant comes back as a number, and a
        // date text as a string.
        switch (AJson.kind()) {
        case boost::json::kind::null: AValue = nullptr; break;
        case boost::json::kind::bool_: AValue = AJson.get_bool(); break;
        case boost::json::kind::int64: AValue = AJson.get_int64(); break;
        // 9223372036854775807 still fits the signed integer; 9223372036854775808 becomes a double,
        // and values this large may lose their last digits.
        case boost::json::kind::uint64:
            if (AJson.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                AValue = std::int64_t(AJson.get_uint64());
            else
                AValue = double(AJson.get_uint64());
            break;
        case boost::json::kind::double_: AValue = AJson.get_double(); break;
        case boost::json::kind::string: AValue = std::string_view(AJson.get_string()); break;
        default: detail::ThrowWrongType(AName, "null, a number, a string or true or false", AJson);
        }
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        AValue = AJson;
    } else if constexpr (std::is_same_v<T, boost::json::object>) {
        if (AJson.is_null())
            AValue.clear();
        else if (AJson.is_object())
            AValue = AJson.get_object();
        else
            detail::ThrowWrongType(AName, "an object", AJson);
    } else if constexpr (std::is_same_v<T, boost::json::array>) {
        if (AJson.is_null())
            AValue.clear();
        else if (AJson.is_array())
            AValue = AJson.get_array();
        else
            detail::ThrowWrongType(AName, "an array", AJson);
    } else if constexpr (std::is_pointer_v<T> && CRecord<std::remove_pointer_t<T>>) {
        using TRecordType = std::remove_pointer_t<T>;
        // Handled before the store is needed, so null can be read even with a context that has
        // none.
        if (AJson.is_null()) {
            AValue = nullptr;
            return;
        }
        if (!AJson.is_object())
            detail::ThrowWrongType(AName, "an object", AJson);
        TRecordType* record = AContext.template NewObject<TRecordType>();
        if (!record)
            detail::ThrowNoObjectStore(AName);
        ReadRecord(AJson.get_object(), *record, AContext);
        // Set only once the record is complete; if one of its fields fails, the pointer keeps its
        // old value.
        AValue = record;
    } else if constexpr (TIsSmartPointer<T>::value) {
        using TElement = typename T::element_type;
        if (AJson.is_null()) {
            AValue.reset();
            return;
        }
        // Reads into a new object and moves it in at the end, so the old object is replaced, not
        // merged, and survives a failure.
        auto element = std::make_unique<TElement>();
        ReadJson(AJson, *element, AContext, AName);
        AValue = std::move(element);
    } else if constexpr (TIsOptional<T>::value) {
        if (AJson.is_null()) {
            AValue.reset();
            return;
        }
        // Starts from a fresh element, so members absent from the JSON get the type's defaults,
        // not what the optional held before.
        typename T::value_type element{};
        ReadJson(AJson, element, AContext, AName);
        AValue = std::move(element);
    } else if constexpr (CRecord<T>) {
        // Unlike pointers and optionals, a nested record is filled in place: absent members keep
        // their values, and a failure midway leaves the earlier fields changed.
        if (AJson.is_null())
            AValue = T();
        else if (AJson.is_object())
            ReadRecord(AJson.get_object(), AValue, AContext);
        else
            detail::ThrowWrongType(AName, "an object", AJson);
    } else if constexpr (TIsVector<T>::value) {
        if (AJson.is_null()) {
            AValue.clear();
            return;
        }
        if (!AJson.is_array())
            detail::ThrowWrongType(AName, "an array", AJson);
        // The list is replaced, not appended to, and only when every element has been read. For
        // integers, [1, null, 3] gives 1, 0, 3; a wrong element is reported under the list's name,
        // without its position.
        T elements;
        elements.reserve(AJson.get_array().size());
        for (const auto& element : AJson.get_array())
            ReadJson(element, elements.emplace_back(), AContext, AName);
        AValue = std::move(elements);
    } else
        static_assert(DependentFalse<T>, "this type cannot be read from JSON");
}

// A record from a JSON text; plain pointer fields need AContext's object store.
template <CRecord T>
void ReadRecordText(std::string_view AText, T& ARecord, TJsonReadContext& AContext)
{
    auto json = ParseJson(AText);
    // The root has no name, so an array here fails with "Invalid JSON value: an object is
    // expected, not an array". The text null resets the record to T().
    ReadJson(json, ARecord, AContext);
}

} // namespace ow::service
