/*
 * Holds the parts of JSON reading that do not depend on the target's type: parsing the text and
 * wording the failures. The templates in the header call the Throw functions, which end the read.
 */
#include "platform/service/JsonReader.h"

#include <boost/json/parse.hpp>

namespace ow::service {

namespace {

std::string_view KindText(const boost::json::value& AValue) noexcept
{
    switch (AValue.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "a number";
    case boost::json::kind::string: return "a string";
    case boost::json::kind::array: return "an array";
    case boost::json::kind::object: return "an object";
    }
    return "a value";
}

std::string Subject(std::string_view AName)
{
    return AName.empty() ? std::string("Invalid JSON value") : "Invalid JSON value for \"" + std::string(AName) + "\"";
}

} // namespace

boost::json::value ParseJson(std::string_view AText)
{
    // With an error_code the parser reports bad syntax without throwing its own exception type, so
    // callers see EJsonReadError.
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(AText, error);
    if (error)
        throw EJsonReadError(error.message());
    return value;
}

namespace detail {

void ThrowWrongType(std::string_view AName, std::string_view AExpected, const boost::json::value& AFound)
{
    // A number found for a text field "Title" gives: Invalid JSON value for "Title": a string is
    // expected, not a number.
    throw EJsonReadError(Subject(AName) + ": " + std::string(AExpected) + " is expected, not " +
                         std::string(KindText(AFound)));
}

void ThrowBadValue(std::string_view AName, std::string_view AProblem)
{
    throw EJsonReadError(Subject(AName) + ": " + std::string(AProblem));
}

void ThrowNoObjectStore(std::string_view AName)
{
    // A plain Exception, because the calling code gave no store; the JSON itself may be correct.
    throw Exception("Cannot read the object of \"" + std::string(AName) + "\": no store for the objects read");
}

} // namespace detail

} // namespace ow::service
