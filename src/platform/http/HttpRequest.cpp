/*
 * Takes apart the request target, the query and the declared body length. SplitRequestTarget must
 * run before QueryParams, which works from the HasQuery and RawQuery it leaves behind. Malformed
 * input shows in the result, as false, -1 or an empty list.
 */
#include "platform/http/HttpRequest.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>

namespace ow::http {

std::int64_t THttpRequest::ContentLength() const noexcept
{
    auto value = Headers.Find("content-length");
    if (!value || value->empty())
        return -1;
    std::int64_t length = -1;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    // from_chars stops at the first character that is no digit, so "12abc" would pass as 12
    // without the check of the end. It also accepts a minus sign, hence the check for negative
    // values; an overflow arrives as an error.
    if (error != std::errc() || end != value->data() + value->size() || length < 0)
        return -1;
    return length;
}

std::vector<std::pair<std::string, std::string>> THttpRequest::QueryParams() const
{
    std::vector<std::pair<std::string, std::string>> params;
    if (!HasQuery)
        return params;
    // The parser wants a path before the query, so a dummy "/" stands in for it.
    const std::string target = "/?" + RawQuery;  // the view below points into it
    auto url = boost::urls::parse_origin_form(target);
    if (!url)
        return params;
    boost::urls::encoding_opts options;
    // "a+b=1%2B2" gives the name "a b" and the value "1+2".
    options.space_as_plus = true;
    for (auto param : url->params(options))
        params.emplace_back(std::string(param.key), param.has_value ? std::string(param.value) : std::string());
    return params;
}

bool SplitRequestTarget(THttpRequest& ARequest)
{
    const std::string& target = ARequest.RawTarget;
    if (target == "*") {  // OPTIONS *
        ARequest.RawPath = ARequest.Path = "*";
        return true;
    }
    auto parsed = target.starts_with('/') ? boost::urls::parse_origin_form(target)
                                          : boost::urls::parse_absolute_uri(target);
    if (!parsed)
        return false;
    const boost::urls::url_view& url = *parsed;
    ARequest.RawPath = std::string(url.encoded_path());
    if (ARequest.RawPath.empty())
        ARequest.RawPath = "/";
    ARequest.Path = url.path();
    if (ARequest.Path.empty())
        ARequest.Path = "/";
    // "/a?" has a query that is empty: HasQuery is true, RawQuery is empty and Query is "?".
    ARequest.HasQuery = url.has_query();
    ARequest.RawQuery = ARequest.HasQuery ? std::string(url.encoded_query()) : std::string();
    ARequest.Query = ARequest.HasQuery ? "?" + std::string(url.query()) : std::string();
    return true;
}

} // namespace ow::http
