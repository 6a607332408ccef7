/*
 * Builds the exceptions for the framework's own refusals, pairing a fixed HTTP status and error
 * code with a message made, in most cases, from the caller's text. The functions only return the
 * exception, so a caller has to write throw in front of the call for the request to stop.
 */
#include "platform/service/ServiceErrors.h"

#include <string>

namespace ow::service::errors {

namespace {
std::string Quoted(std::string_view AText)
{
    // The view is copied into a string first because a literal and a string_view cannot be joined
    // with +.
    return "\"" + std::string(AText) + "\"";
}
} // namespace

EHttpException UnknownPath(std::string_view APath)
{
    return EHttpException(404, "UrlInfoError", "Unknown path " + Quoted(APath));
}

EHttpException MissingParameter(std::string_view AName)
{
    return EHttpException(400, "MissingParameter", "Missing value for parameter " + Quoted(AName));
}

EHttpException InvalidParameter(std::string_view AName, std::string_view AValue)
{
    return EHttpException(400, "InvalidParameter",
                          "Invalid value " + Quoted(AValue) + " for parameter " + Quoted(AName));
}

EHttpException InvalidHeaderValue(std::string_view AHeader, std::string_view AValue)
{
    return EHttpException(400, "InvalidHeaderValue",
                          "Invalid value " + Quoted(AValue) + " for request header " + Quoted(AHeader));
}

EHttpException InvalidJson(std::string_view AMessage)
{
    return EHttpException(400, "InvalidJson", std::string(AMessage));
}

EHttpException UnsupportedMediaType(std::string_view AMediaType)
{
    return EHttpException(415, "UnsupportedMediaType", "Unsupported media type: " + std::string(AMediaType));
}

EHttpException EntityNotFound()
{
    return EHttpException(404, "EntityNotFound", "Requested entity does not exist");
}

} // namespace ow::service::errors
