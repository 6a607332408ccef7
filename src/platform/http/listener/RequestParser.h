#pragma once
// Beast's parser, writing straight into our request: no second copy of header fields or body.
#include "platform/http/HttpRequest.h"

#include <boost/beast/http/basic_parser.hpp>

#include <string>
#include <string_view>

namespace ow::http {

// What a request's head says about where its body ends and whom it is for.
struct TRequestHead {
    int Version = 11;
    bool HasTransferEncoding = false;
    std::string TransferEncoding;  // every Transfer-Encoding field, joined by ","
    int HostFields = 0;
    std::string Host;              // the first Host field
};

// The status that refuses a request for its head alone, or 0. Transfer-Encoding must end in
// "chunked", or the body's end is unknown and what follows could run as a request of its own
// (400); a coding besides "chunked" is one the listener does not undo (501); HTTP/1.0 has no
// Transfer-Encoding (400). HTTP/1.1 needs exactly one Host, and any Host must be a host with an
// optional port, or it would be echoed where a URL is built from it (400).
int HeadRefusal(const TRequestHead& AHead);

// Whether ABytes begin with a well-formed request line of an HTTP version other than 1.0 and 1.1
// (505), rather than a malformed one (400).
bool IsRequestLineOfAnotherVersion(std::string_view ABytes) noexcept;

// Whether the head at the start of ABytes (up to its empty line) has a line that begins with a
// space or a tab: a field folded over lines, which Beast joins into one value but another peer
// may read as a field of its own or as no field at all, so that the two disagree on where the
// body ends (400).
bool HasFoldedLine(std::string_view ABytes) noexcept;

class TRequestParser : public boost::beast::http::basic_parser<true> {
public:
    explicit TRequestParser(THttpRequest& ARequest) : FRequest(ARequest) {}

    int Version() const noexcept { return FHead.Version; }  // 10 or 11: Beast refuses the others
    // Set once the head is complete and refused; the parser then reports an error.
    int Refusal() const noexcept { return FRefusal; }
    bool GotRequestLine() const noexcept { return FGotRequestLine; }

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb, string_view AMethod, string_view ATarget, int AVersion,
                         error_code&) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field AField, string_view AName, string_view AValue,
                       error_code&) override;
    // Before the body: a refused head never has its body read.
    void on_header_impl(error_code& AError) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& ALength, error_code&) override
    {
        if (ALength)  // already checked against the body limit
            FRequest.Body.reserve(static_cast<std::size_t>(*ALength));
    }
    std::size_t on_body_impl(string_view ABytes, error_code&) override
    {
        FRequest.Body.append(ABytes.data(), ABytes.size());
        return ABytes.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view ABytes, error_code&) override
    {
        FRequest.Body.append(ABytes.data(), ABytes.size());
        return ABytes.size();
    }
    void on_finish_impl(error_code&) override {}

    THttpRequest& FRequest;
    TRequestHead FHead;
    int FRefusal = 0;
    bool FGotRequestLine = false;
};

} // namespace ow::http
