/*
 * Takes the raw parameter values out of a request for BindParameter to convert. The
 * TParameterSource constructor does the checking and parsing once and fills either the query list
 * or the body, depending on the verb; the lookups then only search what it stored. An absent value
 * is a null pointer, which BindParameter turns into an error.
 */
#include "platform/service/ServiceBinding.h"
#include "platform/system/AsciiText.h"

#include "platform/http/HttpHeaders.h"

namespace ow::service {

void CheckJsonContentType(const http::THttpRequest& ARequest)
{
    auto contentType = ARequest.Headers.Find("content-type");
    if (!contentType)
        return;
    // Cuts off media type parameters: "application/json; charset=utf-8" leaves "application/json".
    // Without a semicolon find returns npos and substr keeps the whole text.
    auto mediaType = TrimSpaces(contentType->substr(0, contentType->find(';')));
    if (!EqualsNoCase(mediaType, "application/json"))
        throw errors::UnsupportedMediaType(mediaType);
}

TParameterSource::TParameterSource(TServiceRequest& ARequest, THttpVerb AVerb, bool ABodyIsParameter,
                                   std::size_t AParameterCount)
    : FVerb(AVerb),
      FBodyIsParameter(ABodyIsParameter),
      FSingleParameter(AParameterCount == 1),
      FReadContext(&ARequest.Objects())
{
    const http::THttpRequest& request = ARequest.Request();
    if (FVerb == THttpVerb::Get) {
        FQuery = request.QueryParams();
        return;
    }
    CheckJsonContentType(request);
    const std::string_view body = StripUtf8Bom(request.Body);
    if (IsBlankText(body))  // JSON's white space
        return;
    try {
        FBody = ParseJson(body);
    } catch (const EJsonReadError& error) {
        throw errors::InvalidJson(error.what());
    }
    // BodyValue relies on this check when it calls get_object without testing the kind of the
    // body.
    if (!FBodyIsParameter && AParameterCount > 0 && !FBody->is_object())
        throw errors::InvalidJson("The request body must be a JSON object with one member per parameter");
}

const std::string* TParameterSource::QueryValue(std::string_view AName) const noexcept
{
    for (const auto& [name, value] : FQuery)
        if (EqualsNoCase(name, AName))
            return &value;
    return nullptr;
}

const boost::json::value* TParameterSource::BodyValue(std::string_view AName) const noexcept
{
    if (!FBody)
        return nullptr;
    if (FBodyIsParameter)
        return &*FBody;
    const boost::json::object& members = FBody->get_object();
    for (const auto& member : members)
        if (EqualsNoCase(member.key(), AName))
            return &member.value();
    // A second pass, so that a member with the parameter's own name wins over "value" wherever the
    // two stand in the body.
    if (FSingleParameter)
        for (const auto& member : members)
            if (EqualsNoCase(member.key(), "value"))
                return &member.value();
    return nullptr;
}

namespace detail {

// AValue is written only on success. The words match in any case, and other numbers such as "2"
// are refused.
bool ParseBoolText(std::string_view AText, bool& AValue) noexcept
{
    if (EqualsNoCase(AText, "true") || AText == "1") {
        AValue = true;
        return true;
    }
    if (EqualsNoCase(AText, "false") || AText == "0") {
        AValue = false;
        return true;
    }
    return false;
}

} // namespace detail

} // namespace ow::service
