/*
 * Builds the text of a response head and decides in the same pass how the body will follow it. The
 * response's own fields are copied first, and a "close" among its Connection values is remembered.
 * The kind of body then picks the length or framing, which may also end keep-alive, so the
 * Connection line is written last, when KeepAlive is final.
 */
#include "platform/http/listener/ResponseHead.h"

#include "platform/http/HttpHeaders.h"

#include <array>
#include <charconv>

namespace ow::http {

namespace {
constexpr std::string_view Crlf = "\r\n";

void AppendClean(std::string& AOut, std::string_view AText)
{
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    if (AText.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
        AOut.append(AText);
        return;
    }
    for (char c : AText)
        if (c != '\r' && c != '\n' && c != '\0')
            AOut.push_back(c);
}

} // namespace

TResponseHead BuildResponseHead(const THttpResponse& AResponse, int AVersion, bool AIsHead, bool AKeepAlive)
{
    TResponseHead head;
    head.KeepAlive = AKeepAlive;
    std::string& text = head.Text;
    text.reserve(256);

    const int status = AResponse.StatusCode();
    text.append("HTTP/1.1 ");
    AppendDecimal(text, static_cast<std::uint64_t>(status));
    text.push_back(' ');
    AppendClean(text, AResponse.Reason());
    text.append(Crlf);
    for (const auto& field : AResponse.Headers.Fields()) {
        if (EqualsNoCase(field.Name, "content-length") || EqualsNoCase(field.Name, "transfer-encoding"))
            continue;
        if (EqualsNoCase(field.Name, "connection")) {
            if (ListHasToken(field.Value, "close"))
                head.KeepAlive = false;
            continue;
        }
        AppendClean(text, field.Name);
        text.append(": ");
        AppendClean(text, field.Value);
        text.append(Crlf);
    }

    // For HEAD the length is announced but Framing stays None: a 500-byte body gives
    // "Content-Length: 500" and no bytes after the head.
    auto setLength = [&](std::uint64_t ALength) {
        text.append("Content-Length: ");
        AppendDecimal(text, ALength);
        text.append(Crlf);
        if (!AIsHead && ALength > 0)
            head.Framing = TBodyFraming::Length;
    };
    // These statuses get neither a length nor chunks, whatever body the response holds.
    const bool noBody = status < 200 || status == 204 || status == 304;
    const auto& body = AResponse.Body();
    if (noBody) {
    } else if (auto* bytes = std::get_if<std::string>(&body)) {
        setLength(bytes->size());
    } else if (auto* file = std::get_if<TFileBody>(&body)) {
        setLength(file->Fd ? file->Length : 0);
    } else if (!std::get<std::unique_ptr<IBodyStream>>(body)) {
        setLength(0);
    } else if (AVersion >= 11) {
        text.append("Transfer-Encoding: chunked\r\n");
        if (!AIsHead)
            head.Framing = TBodyFraming::Chunked;
    } else if (!AIsHead) {
        head.Framing = TBodyFraming::Close;
        // The close is the only end mark such a client gets. A HEAD request skips this branch,
        // since no body follows, and may keep its connection.
        head.KeepAlive = false;  // HTTP/1.0 has no chunks
    }

    // HTTP/1.1 stays open unless told otherwise, so only a 1.0 client has to be told that the
    // connection is kept.
    if (!head.KeepAlive)
        text.append("Connection: close\r\n");
    else if (AVersion == 10)
        text.append("Connection: keep-alive\r\n");
    text.append(Crlf);
    return head;
}

} // namespace ow::http
