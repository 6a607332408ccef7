#pragma once
#include "platform/http/HttpResponse.h"

#include <string>

namespace ow::http {

// How the body follows the head on the wire.
enum class TBodyFraming {
    None,  // nothing follows: HEAD, 1xx, 204, 304, or an empty body
    Length,  // exactly Content-Length bytes
    Chunked,  // a stream in chunks
    Close,  // a stream to an HTTP/1.0 client, ended by closing the connection
};

struct TResponseHead {
    std::string Text;  // status line and fields, through the empty line
    TBodyFraming Framing = TBodyFraming::None;
    bool KeepAlive = true;  // false: the connection closes after this response
};

// The head for AResponse to a request of AVersion (10 or 11). AIsHead: the request was HEAD, so
// the head describes the body GET would get, and none follows. AKeepAlive: whether the request
// lets the connection stay open. The listener owns the framing: a stage's Content-Length,
// Transfer-Encoding and Connection fields give way to its own. CR, LF and NUL are dropped from
// every field, so that request data echoed into one cannot end the head early.
TResponseHead BuildResponseHead(const THttpResponse& AResponse, int AVersion, bool AIsHead, bool AKeepAlive);

} // namespace ow::http
