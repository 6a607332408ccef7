/*
 * Turns a listener's base URL into its scheme, host, port and path, and tests request paths
 * against such a path. Parsing runs from syntax through scheme, host and port to path, and the
 * first check that fails throws through Malformed. The trailing slashes dropped at the end of
 * parsing matter to the path test, which expects a prefix without one.
 */
#include "platform/http/listener/UrlPrefix.h"

#include "platform/http/HttpHeaders.h"
#include "platform/http/listener/HttpListenerError.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>
#include <system_error>

namespace ow::http {

namespace {
[[noreturn]] void Malformed(const std::string& AUrl, std::errc ACode, std::string_view AWhy)
{
    throw EHttpListenerError("Cannot listen at \"" + AUrl + "\": " + std::make_error_code(ACode).message() +
                             " (" + std::string(AWhy) + ")");
}
} // namespace

TUrlPrefix ParseUrlPrefix(const std::string& AUrl)
{
    auto parsed = boost::urls::parse_absolute_uri(AUrl);
    if (!parsed)
        Malformed(AUrl, std::errc::invalid_argument, "malformed URL");
    const boost::urls::url_view& url = *parsed;

    TUrlPrefix prefix;
    prefix.Scheme = LowerAscii(url.scheme());
    if (prefix.Scheme != "http" && prefix.Scheme != "https")
        Malformed(AUrl, std::errc::protocol_not_supported, "only http and https URLs can be served");
    // An absolute URI may lack an authority, as "http:/a" does, so a successful parse alone does
    // not prove there is a host.
    if (!url.has_authority() || url.encoded_host().empty())
        Malformed(AUrl, std::errc::invalid_argument, "the URL names no host");
    if (url.has_userinfo() || url.has_query() || url.has_fragment())
        Malformed(AUrl, std::errc::invalid_argument, "a URL prefix has no user, query or fragment");
    prefix.Host = std::string(url.encoded_host_and_port());

    prefix.Port = prefix.Scheme == "https" ? 443 : 80;
    if (url.has_port() && !url.port().empty()) {
        std::string_view text = url.port();
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The end check refuses trailing characters and the range check keeps the cast below from
        // wrapping: 70000 fits an unsigned but would become 4464.
        if (error != std::errc() || end != text.data() + text.size() || value > 65535)
            Malformed(AUrl, std::errc::invalid_argument, "the port is not a number from 0 to 65535");
        prefix.Port = static_cast<std::uint16_t>(value);
    }

    prefix.Path = url.path();
    if (!prefix.Path.empty() && prefix.Path.front() != '/')
        Malformed(AUrl, std::errc::invalid_argument, "malformed path");
    // "/app//" becomes "/app" and "/" becomes empty. With "/app/" kept, PathHasPrefix would look
    // for a slash after it and refuse "/app/b".
    while (!prefix.Path.empty() && prefix.Path.back() == '/')
        prefix.Path.pop_back();
    return prefix;
}

bool PathHasPrefix(std::string_view APath, std::string_view APrefix) noexcept
{
    // The first test must come first: once it holds, APath is at least as long as APrefix, so with
    // unequal sizes the index is in range. An empty prefix takes any path that starts with "/".
    return StartsWithNoCase(APath, APrefix) && (APath.size() == APrefix.size() || APath[APrefix.size()] == '/');
}

} // namespace ow::http
