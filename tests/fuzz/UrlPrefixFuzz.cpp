// The URL prefix router: every line but the last is a base URL to register, the last a request
// target. Registering takes the URLs the listener accepts and refuses the others with its error;
// a request goes to the longest registered prefix that its decoded path lies below.
#include "FuzzCheck.h"

#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/listener/HttpListenerError.h"
#include "platform/http/listener/UrlPrefix.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using ow::fuzz::Check;
using namespace ow::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    std::string_view input(reinterpret_cast<const char*>(AData), ASize);
    std::vector<std::string> lines;
    for (;;) {
        const auto end = input.find('\n');
        lines.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    THttpRequest request;
    request.RawTarget = lines.back();
    lines.pop_back();

    std::vector<std::string> prefixes;  // as the acceptor keeps them: no two alike in any case
    for (const auto& url : lines) {
        TUrlPrefix prefix;
        try {
            prefix = ParseUrlPrefix(url);
        } catch (const EHttpListenerError&) {
            continue;
        }
        Check((prefix.Scheme == "http" || prefix.Scheme == "https") && !prefix.Host.empty());
        Check(prefix.Path.empty() || (prefix.Path.front() == '/' && prefix.Path.back() != '/'));
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const auto& p) { return ow::EqualsNoCase(p, prefix.Path); }))
            prefixes.push_back(prefix.Path);
    }
    std::stable_sort(prefixes.begin(), prefixes.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });

    if (!SplitRequestTarget(request))
        return 0;
    const auto chosen = std::find_if(prefixes.begin(), prefixes.end(),
                                     [&](const auto& p) { return PathHasPrefix(request.Path, p); });
    for (const auto& prefix : prefixes) {
        // Below a prefix: equal to it, or it followed by "/", letter case aside.
        const bool below = request.Path.size() >= prefix.size() && ow::EqualsNoCase(request.Path.substr(0, prefix.size()), prefix) &&
                           (request.Path.size() == prefix.size() || request.Path[prefix.size()] == '/');
        Check(PathHasPrefix(request.Path, prefix) == below);
        if (below)
            Check(chosen != prefixes.end() && chosen->size() >= prefix.size());
    }
    return 0;
}
