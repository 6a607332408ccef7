#pragma once
// Runs stages on a request in memory, and undoes zlib codings, for the stage tests.
#include "platform/http/HttpMiddleware.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ow::test {

struct TExchange {
    http::THttpRequest Request;
    http::THttpResponse Response;
};

inline http::THttpRequest MakeRequest(std::string AMethod, std::string ATarget,
                                      std::vector<std::pair<std::string, std::string>> AHeaders = {})
{
    http::THttpRequest request;
    request.Method = std::move(AMethod);
    request.RawTarget = std::move(ATarget);
    request.Protocol = "HTTP/1.1";
    if (!http::SplitRequestTarget(request))
        throw std::invalid_argument("bad target " + request.RawTarget);
    for (auto& [name, value] : AHeaders)
        request.Headers.Add(name, value);
    return request;
}

// Sends ARequest through AStages ending in AHandler and returns the finished response.
inline void RunChain(std::vector<std::shared_ptr<http::IHttpServerMiddleware>> AStages, http::THttpHandler AHandler,
                     http::THttpRequest& ARequest, http::THttpResponse& AResponse)
{
    http::THttpMiddlewareChain chain(std::move(AStages), std::move(AHandler));
    http::THttpServerContext context(ARequest, AResponse);
    chain.Handle(context);
}

// Decodes a complete gzip (AGzip) or zlib-format stream; throws when it is not exactly one.
inline std::string Inflate(const std::string& ABytes, bool AGzip)
{
    z_stream stream{};
    if (inflateInit2(&stream, AGzip ? 15 + 16 : 15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABytes.data()));
    stream.avail_in = static_cast<uInt>(ABytes.size());
    int result = Z_OK;
    char buffer[16384];
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete)
        throw std::runtime_error("not one complete compressed stream");
    return out;
}

// Text that compresses well but not trivially.
inline std::string SampleJson(std::size_t ASize)
{
    std::string text = "[";
    for (int i = 0; text.size() < ASize; ++i)
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i * 7919 % 10007) + "\"},";
    text.resize(ASize);
    return text;
}

} // namespace ow::test
