/*
 * Maps C++ types to schemas at compile time and collects the record schemas of one document.
 * SchemaOf picks a branch by type and unwraps pointers, optionals and vectors until it meets a
 * simple type or a record. For a record it calls Reference, which calls SchemaOf again for each
 * field, so one call files the whole graph of records below it. The caller gets back only a $ref
 * and reads the collected schemas through Definitions at the end.
 */
#pragma once
// OpenAPI 2.0 schemas of the JSON forms, derived from the same record declarations that drive
// the writer and the reader.
#include "platform/service/JsonVariant.h"
#include "platform/service/ManagedObjects.h"
#include "platform/service/Record.h"
#include "platform/system/DateTime.h"
#include "platform/system/Exceptions.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

namespace ow::service {

// The "definitions" of a document: one schema per record type that the operations reach.
class TOpenApiDefinitions {
public:
    // Adds T (and the records it reaches) once and returns {"$ref": "#/definitions/<name>"}.
    template <CRecord T>
    boost::json::object Reference();

    const boost::json::object& Definitions() const noexcept { return FDefinitions; }
    // Adds a schema of the framework's own under a fixed name.
    boost::json::object Reference(const std::string& AName, const boost::json::object& ASchema);

private:
    boost::json::object FDefinitions;
    // The type is held as its TypeTag address; null stands for a schema of the framework's own.
    std::map<std::string, const void*, std::less<>> FOwners;  // name -> type, to catch clashes
};

template <class T>
boost::json::object SchemaOf(TOpenApiDefinitions& ADefinitions);

using TSchemaFunction = boost::json::object (*)(TOpenApiDefinitions&);

// The order of the branches matters: bool is also an integral type, and const char* must be taken
// as text before the pointer branch sees it. Pointers and optionals leave no trace in the schema,
// so a std::vector<std::optional<int32_t>> gives an array whose items are integer with format
// int32.
template <class T>
boost::json::object SchemaOf(TOpenApiDefinitions& ADefinitions)
{
    using boost::json::object;
    if constexpr (std::is_same_v<T, bool>)
        return object{{"type", "boolean"}};
    else if constexpr (std::is_integral_v<T>) {
        object schema{{"type", "integer"}, {"format", sizeof(T) > 4 ? "int64" : "int32"}};
        if constexpr (std::is_unsigned_v<T>)
            schema["minimum"] = 0;
        return schema;
    } else if constexpr (std::is_floating_point_v<T>)
        return object{{"type", "number"}, {"format", sizeof(T) > 4 ? "double" : "float"}};
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return object{{"type", "string"}};
    else if constexpr (std::is_same_v<T, TDateTime>)
        return object{{"type", "string"}, {"format", "date-time"}};
    else if constexpr (std::is_same_v<T, TJsonVariant>)
        return object{{"description", "null, a number, a string or a boolean; a date as its day count since 1899-12-30"}};
    else if constexpr (std::is_same_v<T, boost::json::object>)
        return object{{"type", "object"}};
    else if constexpr (std::is_same_v<T, boost::json::array>)
        return object{{"type", "array"}, {"items", object()}};
    else if constexpr (std::is_same_v<T, boost::json::value>)
        return object();
    else if constexpr (std::is_pointer_v<T>)
        return SchemaOf<std::remove_cv_t<std::remove_pointer_t<T>>>(ADefinitions);
    else if constexpr (TIsSmartPointer<T>::value || TIsManaged<T>::value)
        return SchemaOf<std::remove_cv_t<typename T::element_type>>(ADefinitions);
    else if constexpr (TIsOptional<T>::value)
        return SchemaOf<typename T::value_type>(ADefinitions);
    else if constexpr (CRecord<T>)
        return ADefinitions.Reference<T>();
    else if constexpr (TIsVector<T>::value)
        return object{{"type", "array"}, {"items", SchemaOf<typename T::value_type>(ADefinitions)}};
    else
        static_assert(DependentFalse<T>, "this type has no JSON form");
}

template <CRecord T>
boost::json::object TOpenApiDefinitions::Reference()
{
    const std::string& name = RecordTypeName<T>();
    boost::json::object reference{{"$ref", "#/definitions/" + name}};
    auto owner = FOwners.find(name);
    if (owner != FOwners.end()) {
        // Names carry no namespace, so a::TItem and b::TItem both arrive as TItem and differ only
        // in their tags. A framework schema of that name has a null owner and clashes as well.
        if (owner->second != TypeTag<T>())
            throw Exception("Two record types of the service are both named \"" + name + "\"");
        return reference;
    }
    // Entered before the fields are visited: a record that holds a vector of its own type then
    // finds its name above and gets the reference, instead of recursing without end.
    FOwners.emplace(name, TypeTag<T>());
    FDefinitions[name] = boost::json::object();  // keeps the outer record before those it reaches
    boost::json::object properties;
    ForEachField<T>([&](const char* AName, auto AField) {
        using TField = std::remove_cvref_t<decltype(std::declval<const T&>().*AField)>;
        properties[AName] = SchemaOf<TField>(*this);
    });
    // Looked up by name again, because nested records may have grown FDefinitions and moved its
    // elements. Assigning to the existing key keeps its place.
    FDefinitions[name] = boost::json::object{{"type", "object"}, {"properties", std::move(properties)}};
    return reference;
}

} // namespace ow::service
