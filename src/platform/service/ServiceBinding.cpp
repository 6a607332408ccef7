#include "platform/service/ServiceBinding.h"

#include "platform/http/HttpHeaders.h"

namespace ow::service {

namespace {

bool IsJsonWhiteSpace(std::string_view AText) noexcept
{
    return AText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

void CheckJsonContentType(const http::THttpRequest& ARequest)
{
    auto contentType = ARequest.Headers.Find("content-type");
    if (!contentType)
        return;
    auto mediaType = http::TrimSpaces(contentType->substr(0, contentType->find(';')));
    if (!http::EqualsNoCase(mediaType, "application/json"))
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
    std::string_view body = request.Body;
    if (body.starts_with("\xEF\xBB\xBF"))  // a UTF-8 byte-order mark, which some Windows tools send
        body.remove_prefix(3);
    if (IsJsonWhiteSpace(body))
        return;
    try {
        FBody = ParseJson(body);
    } catch (const EJsonReadError& error) {
        throw errors::InvalidJson(error.what());
    }
    if (!FBodyIsParameter && AParameterCount > 0 && !FBody->is_object())
        throw errors::InvalidJson("The request body must be a JSON object with one member per parameter");
}

const std::string* TParameterSource::QueryValue(std::string_view AName) const noexcept
{
    for (const auto& [name, value] : FQuery)
        if (http::EqualsNoCase(name, AName))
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
        if (http::EqualsNoCase(member.key(), AName))
            return &member.value();
    if (FSingleParameter)
        for (const auto& member : members)
            if (http::EqualsNoCase(member.key(), "value"))
                return &member.value();
    return nullptr;
}

namespace detail {

bool ParseBoolText(std::string_view AText, bool& AValue) noexcept
{
    if (http::EqualsNoCase(AText, "true") || AText == "1") {
        AValue = true;
        return true;
    }
    if (http::EqualsNoCase(AText, "false") || AText == "0") {
        AValue = false;
        return true;
    }
    return false;
}

} // namespace detail

} // namespace ow::service
