// The response head as the listener frames it, without a socket.
#include "platform/http/listener/ResponseHead.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace ow::http;

namespace {

// Ends on its first call without appending a byte. The tests compare the head and never pull the
// body, so a stream only has to exist here.
struct TNoMore : IBodyStream {
    bool Next(std::string&) override { return false; }
};

// EmptyText is a string body of length zero, NoStream a stream body whose pointer is null. On a
// 200 both must be answered with Content-Length: 0 rather than with chunks or a close.
enum class TKind { Text, EmptyText, File, Stream, NoStream };

THttpResponse Response(int AStatus, TKind AKind, std::size_t ASize = 12)
{
    THttpResponse response;
    response.SetStatus(AStatus);
    switch (AKind) {
    case TKind::Text:
        response.SetBody(std::string(ASize, 'x'));
        break;
    case TKind::EmptyText:
        response.SetBody(std::string());
        break;
    case TKind::File:
        // /dev/null has no bytes to read, so the expected Content-Length: 12 can come only from
        // the size announced here.
        response.SetFileBody(TFileBody::FromDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC), ASize));
        break;
    case TKind::Stream:
        response.SetStreamBody(std::make_unique<TNoMore>());
        break;
    case TKind::NoStream:
        response.SetStreamBody(nullptr);
        break;
    }
    return response;
}

} // namespace

TEST(ResponseHead, FramesEveryBodyKindForEveryRequestKind)
{
    struct TCase {
        const char* Name;
        int Status;
        TKind Kind;
        int Version;
        bool IsHead;
        bool KeepAlive;
        std::string Fields;  // after the status line, through the empty line
        TBodyFraming Framing;
        // May differ from the KeepAlive passed in: a stream to HTTP/1.0 asks for true and gets
        // false, because with neither a length nor chunks only closing the connection marks the
        // end of the body.
        bool KeptAlive;
    } cases[] = {
        {"text", 200, TKind::Text, 11, false, true, "Content-Length: 12\r\n\r\n", TBodyFraming::Length, true},
        {"empty text", 200, TKind::EmptyText, 11, false, true, "Content-Length: 0\r\n\r\n", TBodyFraming::None, true},
        {"HEAD of text", 200, TKind::Text, 11, true, true, "Content-Length: 12\r\n\r\n", TBodyFraming::None, true},
        {"file", 200, TKind::File, 11, false, true, "Content-Length: 12\r\n\r\n", TBodyFraming::Length, true},
        {"stream", 200, TKind::Stream, 11, false, true, "Transfer-Encoding: chunked\r\n\r\n", TBodyFraming::Chunked,
         true},
        {"HEAD of a stream", 200, TKind::Stream, 11, true, true, "Transfer-Encoding: chunked\r\n\r\n",
         TBodyFraming::None, true},
        {"stream to HTTP/1.0", 200, TKind::Stream, 10, false, true, "Connection: close\r\n\r\n", TBodyFraming::Close,
         false},
        {"HEAD of a stream, HTTP/1.0", 200, TKind::Stream, 10, true, true, "Connection: keep-alive\r\n\r\n",
         TBodyFraming::None, true},
        {"no stream at all", 200, TKind::NoStream, 11, false, true, "Content-Length: 0\r\n\r\n", TBodyFraming::None,
         true},
        {"204", 204, TKind::Text, 11, false, true, "\r\n", TBodyFraming::None, true},
        {"304", 304, TKind::Stream, 11, false, true, "\r\n", TBodyFraming::None, true},
        {"HTTP/1.0 kept alive", 200, TKind::Text, 10, false, true,
         "Content-Length: 12\r\nConnection: keep-alive\r\n\r\n", TBodyFraming::Length, true},
        {"closing", 404, TKind::Text, 11, false, false, "Content-Length: 12\r\nConnection: close\r\n\r\n",
         TBodyFraming::Length, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const THttpResponse response = Response(c.Status, c.Kind);
        const TResponseHead head = BuildResponseHead(response, c.Version, c.IsHead, c.KeepAlive);
        // The status line says HTTP/1.1 in the Version 10 cases too; the client's version changes
        // the fields after it, not this line.
        const std::string statusLine = "HTTP/1.1 " + std::to_string(c.Status) + " " + std::string(response.Reason()) + "\r\n";
        EXPECT_EQ(head.Text, statusLine + c.Fields);
        EXPECT_EQ(head.Framing, c.Framing);
        EXPECT_EQ(head.KeepAlive, c.KeptAlive);
    }
}

TEST(ResponseHead, StagesCannotFrameTheBodyOrSplitTheHead)
{
    THttpResponse response = Response(200, TKind::Text, 5);
    response.Headers.Add("Content-Length", "999");
    response.Headers.Add("transfer-encoding", "gzip");
    // The length is given because a plain C string would stop at the embedded NUL. The 25 bytes
    // written plus the literal's closing NUL make 26; CR, LF and NUL are dropped and the rest
    // stays joined in one field.
    response.Headers.Add("X-Echo", std::string("a\r\nX-Injected: 1\r\n\r\nbo\0dy", 26));
    // One close in the list, in any letter case, outweighs both the keep-alive beside it and the
    // true passed to BuildResponseHead.
    response.Headers.Add("Connection", "keep-alive, Close");
    const TResponseHead head = BuildResponseHead(response, 11, false, true);
    EXPECT_EQ(head.Text, "HTTP/1.1 200 OK\r\nX-Echo: aX-Injected: 1body\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(head.KeepAlive);
}
