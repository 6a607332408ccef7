#pragma once
// Where an operation's parameters come from: GET operations from the query string, POST
// operations from a JSON body, either as the whole body (a single object parameter) or as its
// members, matched by parameter name without regard to case.
#include "platform/service/JsonReader.h"
#include "platform/service/ServiceErrors.h"
#include "platform/service/ServiceRegistry.h"
#include "platform/service/ServiceRequest.h"

#include <boost/json/value.hpp>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::service {

// 415 unless the request has no Content-Type or its media type is "application/json".
void CheckJsonContentType(const http::THttpRequest& ARequest);

class TParameterSource {
public:
    // For POST: checks the Content-Type and parses the body (400 "InvalidJson" when it is not
    // JSON, or not an object while parameters are its members). An empty body supplies nothing.
    TParameterSource(TServiceRequest& ARequest, THttpVerb AVerb, bool ABodyIsParameter, std::size_t AParameterCount);

    THttpVerb Verb() const noexcept { return FVerb; }
    // GET: the first query parameter of that name (any case), decoded; null when absent.
    const std::string* QueryValue(std::string_view AName) const noexcept;
    // POST: the whole body, or the member of that name (any case; "value" too for a single
    // parameter); null when absent.
    const boost::json::value* BodyValue(std::string_view AName) const noexcept;
    TJsonReadContext& ReadContext() noexcept { return FReadContext; }

private:
    THttpVerb FVerb;
    bool FBodyIsParameter;
    bool FSingleParameter;
    std::vector<std::pair<std::string, std::string>> FQuery;
    std::optional<boost::json::value> FBody;
    TJsonReadContext FReadContext;
};

namespace detail {
bool ParseBoolText(std::string_view AText, bool& AValue) noexcept;
} // namespace detail

// A query text as the parameter's type; 400 "InvalidParameter" when it does not convert.
template <class T>
void ReadQueryValue(const std::string& AText, T& AValue, std::string_view AName, TJsonReadContext& AContext)
{
    if constexpr (std::is_same_v<T, std::string>)
        AValue = AText;
    else if constexpr (std::is_same_v<T, bool>) {
        if (!detail::ParseBoolText(AText, AValue))
            throw errors::InvalidParameter(AName, AText);
    } else if constexpr (std::is_arithmetic_v<T>) {
        auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
        if (error != std::errc() || end != AText.data() + AText.size() || AText.empty())
            throw errors::InvalidParameter(AName, AText);
    } else if constexpr (std::is_same_v<T, TDateTime>) {
        auto date = TDateTime::TryParseIsoText(AText);
        if (!date)
            throw errors::InvalidParameter(AName, AText);
        AValue = *date;
    } else if constexpr (std::is_same_v<T, TJsonVariant>)
        AValue = AText;
    else {
        // Records and JSON values travel in the query as JSON text.
        try {
            ReadJson(ParseJson(AText), AValue, AContext, AName);
        } catch (const EJsonReadError& error) {
            throw errors::InvalidJson(error.what());
        }
    }
}

// A member of the body (or the body) as the parameter's type; 400 "InvalidJson" when it does not
// have the form of that type.
template <class T>
void ReadBodyValue(const boost::json::value& AJson, T& AValue, std::string_view AName, TJsonReadContext& AContext)
{
    try {
        ReadJson(AJson, AValue, AContext, AName);
    } catch (const EJsonReadError& error) {
        throw errors::InvalidJson(error.what());
    }
}

template <class T>
void BindParameter(TParameterSource& ASource, std::string_view AName, T& AValue)
{
    if (ASource.Verb() == THttpVerb::Get) {
        const std::string* text = ASource.QueryValue(AName);
        if (!text)
            throw errors::MissingParameter(AName);
        ReadQueryValue(*text, AValue, AName, ASource.ReadContext());
    } else {
        const boost::json::value* json = ASource.BodyValue(AName);
        if (!json)
            throw errors::MissingParameter(AName);
        ReadBodyValue(*json, AValue, AName, ASource.ReadContext());
    }
}

} // namespace ow::service
