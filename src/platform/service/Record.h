#pragma once
// Transfer records: plain classes whose fields are declared once with BOOST_DESCRIBE_STRUCT (or
// BOOST_DESCRIBE_CLASS for public fields). That one declaration drives the JSON writer, the JSON
// reader and the OpenAPI schemas; fields appear in declaration order, base-class fields first.
//
//     struct TTaskItem { std::string taskItemId; ow::TDateTime taskDate; ... };
//     BOOST_DESCRIBE_STRUCT(TTaskItem, (), (taskItemId, taskDate, ...))
#include <boost/core/demangle.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace ow::service {

template <class T>
concept CRecord = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
using TRecordFields =
    boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

// Calls AVisit(name, pointer-to-member) for every field of T, in order.
template <CRecord T, class F>
void ForEachField(F&& AVisit)
{
    boost::mp11::mp_for_each<TRecordFields<T>>([&](auto AField) { AVisit(AField.name, AField.pointer); });
}

// The record's class name without namespaces ("TTaskItem"): the "@xdata.type" member and the
// OpenAPI definition name.
template <CRecord T>
const std::string& RecordTypeName()
{
    static const std::string name = [] {
        std::string full = boost::core::demangle(typeid(T).name());
        auto end = full.find('<');
        auto colon = full.rfind("::", end);
        return colon == std::string::npos ? full : full.substr(colon + 2);
    }();
    return name;
}

// A cheap identity of a type, for telling apart a record and its first field at one address.
template <class T>
inline constexpr char TypeTagOf = 0;
template <class T>
constexpr const void* TypeTag() noexcept
{
    return &TypeTagOf<T>;
}

// A text, from whichever allocator.
template <class T>
struct TIsText : std::false_type {};
template <class A>
struct TIsText<std::basic_string<char, std::char_traits<char>, A>> : std::true_type {};

template <class T>
struct TIsVector : std::false_type {};
template <class T, class A>
struct TIsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct TIsOptional : std::false_type {};
template <class T>
struct TIsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct TIsSmartPointer : std::false_type {};
template <class T, class D>
struct TIsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct TIsSmartPointer<std::shared_ptr<T>> : std::true_type {};

// Raw and smart pointers to a value the JSON forms can hold; null is written as null.
template <class T>
concept CPointer = (std::is_pointer_v<T> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) ||
                   TIsSmartPointer<T>::value;

template <class T>
concept CJsonDom = std::is_same_v<T, boost::json::value> || std::is_same_v<T, boost::json::object> ||
                   std::is_same_v<T, boost::json::array>;

template <class T>
inline constexpr bool DependentFalse = false;

} // namespace ow::service
