// The listener's request parser fed raw bytes, as a connection feeds it: requests one after
// another on one connection, empty lines between them skipped, the head limited in bytes
// however they arrive. The first byte sets the size of each arrival (0: all at once).
#include "FuzzCheck.h"

#include "platform/http/HttpRequest.h"
#include "platform/http/listener/RequestParser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t headerLimit = 16 * 1024;
constexpr std::size_t bodyLimit = 64 * 1024;  // small, so that inputs reach it

using ow::fuzz::Check;

// What the connection does with a complete request before any handler sees it.
void Accept(ow::http::THttpRequest& ARequest, const ow::http::TRequestParser& AParser)
{
    Check(AParser.Version() == 10 || AParser.Version() == 11);
    Check(ARequest.Body.size() <= bodyLimit);
    // Where the listener found the end of the body is where the request says it is.
    if (!ARequest.Headers.Find("transfer-encoding") && ARequest.ContentLength() >= 0)
        Check(ARequest.Body.size() == static_cast<std::size_t>(ARequest.ContentLength()));
    if (!ow::http::SplitRequestTarget(ARequest))
        return;
    Check(!ARequest.Path.empty());
    (void)ARequest.QueryParams();
    (void)ARequest.ContentLength();
    (void)ARequest.Host();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const std::size_t step = AData[0] ? AData[0] : ASize;
    std::string_view pending(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
    std::string buffer;
    auto arrive = [&] {
        if (pending.empty())
            return false;
        const std::size_t count = std::min(step, pending.size());
        buffer.append(pending.substr(0, count));
        pending.remove_prefix(count);
        return true;
    };

    for (;;) {  // one request each turn
        ow::http::THttpRequest request;
        ow::http::TRequestParser parser(request);
        parser.header_limit(static_cast<std::uint32_t>(headerLimit + 1));
        parser.body_limit(bodyLimit);
        parser.eager(true);
        std::size_t headBytes = 0;
        for (;;) {
            if (parser.is_done())
                break;
            if (!parser.got_some()) {
                while (buffer.size() >= 2 && buffer[0] == '\r' && buffer[1] == '\n')
                    buffer.erase(0, 2);
                if (buffer == "\r" && !arrive())
                    return 0;
            }
            if (buffer.empty() && !arrive())
                return 0;  // the client is gone in the middle of a request, or between two
            const bool inHead = !parser.is_header_done();
            std::size_t size = buffer.size();
            if (inHead)
                size = std::min(size, headerLimit - headBytes);
            boost::beast::error_code error;
            const std::size_t used = parser.put(boost::asio::const_buffer(buffer.data(), size), error);
            Check(used <= size);
            if (inHead && parser.is_header_done() && ow::http::HasFoldedLine(std::string_view(buffer).substr(0, used)))
                return 0;  // 400
            buffer.erase(0, used);
            if (inHead)
                headBytes += used;
            if (error == boost::beast::http::error::need_more) {
                if (inHead && !parser.is_header_done() && headBytes + (size - used) >= headerLimit)
                    return 0;  // 431 or 414
                if (used == 0 && !arrive())
                    return 0;
            } else if (error) {
                if (error == boost::beast::http::error::bad_version)
                    (void)ow::http::IsRequestLineOfAnotherVersion(buffer);
                return 0;  // answered and closed
            } else if (used == 0 && !parser.is_done() && !arrive()) {
                return 0;
            }
        }
        Check(parser.Refusal() == 0);
        const bool keepAlive = parser.keep_alive();
        Accept(request, parser);
        if (!keepAlive)
            return 0;
    }
}
