#pragma once
// A real HTTP client (libcurl) for integration tests: what it sees is what browsers see.
#include "ReplyHeaders.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::test {

struct THttpCall {
    std::string Method = "GET";
    std::string Url;
    std::vector<std::string> Headers;      // "Name: value"
    std::optional<std::string> Body;
    bool DecodeContent = false;            // let curl undo gzip/deflate
    long TimeoutMs = 10000;
    std::string CaFile;                    // https: the certificate the server's must chain to
};

struct THttpReply : TReplyHeaders {
    long Status = 0;
    std::string StatusLine;  // e.g. "HTTP/1.1 404 Not Found"
    std::string Body;
};

// Sends the target as written (no folding of "/../"). Throws when the transfer fails.
THttpReply Send(const THttpCall& ACall);
inline THttpReply Get(const std::string& AUrl)
{
    THttpCall call;
    call.Url = AUrl;
    return Send(call);
}

} // namespace ow::test
