#pragma once
#include "platform/http/HttpHeaders.h"
#include "platform/system/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ow::http {

// A body produced piece by piece (compressed files): its length is not known in advance, so the
// listener sends it chunked. Next() runs where the route's handlers run (a worker, or the I/O
// thread for a route whose work is bounded).
class IBodyStream {
public:
    virtual ~IBodyStream() = default;
    // Appends the next piece to AOut; returns false once the body is complete (AOut may still
    // have received a last piece).
    virtual bool Next(std::string& AOut) = 0;
};

// A region of an open file, sent by the kernel (sendfile) without passing through user space.
struct TFileBody {
    std::shared_ptr<const TFileDescriptor> Fd;   // owns the descriptor; closed with the last holder
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;

    static TFileBody FromDescriptor(int AFd, std::uint64_t ALength);
};

// The response being built by the pipeline. The listener owns "Content-Length" and
// "Transfer-Encoding": it derives them from the body, and drops the body of a HEAD request.
class THttpResponse {
public:
    using TBody = std::variant<std::string, TFileBody, std::unique_ptr<IBodyStream>>;
    using THeadersCallback = std::function<void(THttpResponse&)>;

    int StatusCode() const noexcept { return FStatusCode; }
    std::string_view Reason() const noexcept { return FReason; }
    // Sets the code and its standard reason phrase.
    void SetStatus(int AStatusCode);
    // 405 with the methods that AAllow lists and no body; other headers stay.
    void SetMethodNotAllowed(std::string AAllow);

    THttpHeaders Headers;

    const TBody& Body() const noexcept { return FBody; }
    TBody& Body() noexcept { return FBody; }
    void SetBody(std::string ABytes) { FBody = std::move(ABytes); }
    void SetBody(std::string ABytes, std::string AContentType);
    void SetFileBody(TFileBody AFile) { FBody = std::move(AFile); }
    void SetStreamBody(std::unique_ptr<IBodyStream> AStream) { FBody = std::move(AStream); }
    // The body's length when known before sending (memory and file bodies).
    std::optional<std::uint64_t> KnownLength() const noexcept;
    // Text of a memory body; empty for the other kinds.
    std::string_view BodyText() const noexcept;

    // Callbacks run once, in registration order, just before the status line is sent, and are
    // released then.
    void OnHeaders(THeadersCallback ACallback) { FOnHeaders.push_back(std::move(ACallback)); }
    // Called by the listener; later calls do nothing.
    void RunHeadersCallbacks();
    bool HeadersSent() const noexcept { return FHeadersSent; }

    // Back to a fresh 200 with no headers and no body (callbacks stay registered).
    void Reset();

private:
    int FStatusCode = 200;
    std::string_view FReason = "OK";
    TBody FBody;
    std::vector<THeadersCallback> FOnHeaders;
    bool FHeadersSent = false;
};

} // namespace ow::http
