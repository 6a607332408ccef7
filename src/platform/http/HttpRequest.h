#pragma once
#include "platform/http/HttpHeaders.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::http {

// One request as the listener received it. The body is read whole before the pipeline runs and
// stays readable for every stage.
class THttpRequest {
public:
    std::string Method;      // as received, e.g. "GET"
    std::string RawTarget;   // the request target as received
    std::string RawPath;     // the target's path, still percent-encoded
    std::string RawQuery;    // the target's query without "?", still percent-encoded
    bool HasQuery = false;   // the target had a "?"
    std::string Path;        // RawPath percent-decoded
    std::string Query;       // "?" + RawQuery percent-decoded, or empty without a query
    std::string Protocol;    // "HTTP/1.1" or "HTTP/1.0"
    std::string RemoteIp;    // empty when unknown
    std::string Scheme = "http";
    THttpHeaders Headers;    // in arrival order
    std::string Body;        // bytes

    // The "content-length" header as a number; -1 when absent or not a number.
    std::int64_t ContentLength() const noexcept;
    // "host" header, the authority for absolute URLs.
    std::string_view Host() const noexcept { return Headers.Get("host"); }
    // Query parameters in order, names and values percent-decoded ("+" is a space).
    std::vector<std::pair<std::string, std::string>> QueryParams() const;
};

// Fills Path, Query, RawPath, RawQuery and HasQuery from RawTarget. Returns false when the target
// cannot be decoded (malformed percent-encoding, or not an origin- or absolute-form target).
bool SplitRequestTarget(THttpRequest& ARequest);

} // namespace ow::http
