/*
 * Fills a THttpRequest from Beast's callbacks and judges the head before its body is read. The
 * request line and the fields go into the request as they arrive, while the version,
 * Transfer-Encoding and Host are also noted in a TRequestHead. Once the head is complete,
 * HeadRefusal turns those notes into 0 or a status, and a status stops the parser. The two checks
 * on raw bytes use no parser state.
 */
#include "platform/http/listener/RequestParser.h"

#include "platform/http/HttpHeaders.h"

#include <boost/beast/http/error.hpp>
#include <boost/url/parse.hpp>

namespace ow::http {

namespace {
// Walks the list once, remembering the last coding and what came before it. "chunked" gives 0;
// "gzip, chunked" ends properly but sets other, so 501; "chunked, gzip" and "chunked, chunked"
// both give 400. A field that is present but empty never sets chunked and gives 400 too.
int TransferEncodingRefusal(std::string_view ACodings)
{
    bool chunked = false;   // the last coding seen
    bool chunkedBefore = false;
    bool other = false;
    while (!ACodings.empty()) {
        const auto comma = ACodings.find(',');
        const std::string_view coding = TrimSpaces(ACodings.substr(0, comma));
        ACodings = comma == std::string_view::npos ? std::string_view() : ACodings.substr(comma + 1);
        if (coding.empty())
            continue;  // a list may hold empty elements
        if (chunked)
            chunkedBefore = true;
        chunked = EqualsNoCase(coding, "chunked");
        other = other || !chunked;
    }
    // "chunked" only once and last; anything else is refused before a byte of the body is read.
    if (!chunked || chunkedBefore)
        return 400;
    return other ? 501 : 0;
}

// uri-host [":" port]; empty is allowed, for a target without an authority.
bool IsHostAndPort(std::string_view AHost)
{
    if (AHost.empty())
        return true;
    // An authority may also carry userinfo, as in "user@host:80", which a Host field must not.
    auto authority = boost::urls::parse_authority(AHost);
    return authority && !authority->has_userinfo();
}

bool IsTokenChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
} // namespace

int HeadRefusal(const TRequestHead& AHead)
{
    // Transfer-Encoding is judged before Host, so a 1.1 head with "gzip, chunked" and no Host gets
    // 501, not 400.
    if (AHead.HasTransferEncoding) {
        if (AHead.Version < 11)
            return 400;
        if (const int refusal = TransferEncodingRefusal(AHead.TransferEncoding))
            return refusal;
    }
    // HTTP/1.0 may leave Host out, but two Host fields are refused in either version.
    if (AHead.HostFields > 1 || (AHead.Version >= 11 && AHead.HostFields == 0))
        return 400;
    if (AHead.HostFields == 1 && !IsHostAndPort(AHead.Host))
        return 400;
    return 0;
}

bool IsRequestLineOfAnotherVersion(std::string_view ABytes) noexcept
{
    // method SP request-target SP "HTTP/" DIGIT "." DIGIT CRLF
    const auto end = ABytes.find_first_of("\r\n");
    // The first line ending must be a complete CRLF: a line still arriving, or one ended by LF
    // alone, gives false.
    if (end == std::string_view::npos || ABytes.substr(end, 2) != "\r\n")
        return false;
    const std::string_view line = ABytes.substr(0, end);
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || target.empty())
        return false;
    for (char c : method)
        if (!IsTokenChar(c))
            return false;
    // The cast lets bytes from 0x80 up pass; as a signed char they would be negative and count as
    // control characters.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return version.size() == 8 && version.starts_with("HTTP/") && IsDigit(version[5]) && version[6] == '.' &&
           IsDigit(version[7]);
}

bool HasFoldedLine(std::string_view ABytes) noexcept
{
    const auto end = ABytes.find("\r\n\r\n");
    // Keeps the last field's CRLF but not the empty line, so a body that starts with a space is
    // not taken for a fold. Without an empty line yet, all the bytes are searched.
    const std::string_view head = ABytes.substr(0, end == std::string_view::npos ? end : end + 2);
    for (auto at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size(); at = head.find('\n', at + 1))
        if (head[at + 1] == ' ' || head[at + 1] == '\t')
            return true;
    return false;
}

void TRequestParser::on_request_impl(boost::beast::http::verb, string_view AMethod, string_view ATarget,
                                     int AVersion, error_code&)
{
    FRequest.Method.assign(AMethod.data(), AMethod.size());
    FRequest.RawTarget.assign(ATarget.data(), ATarget.size());
    FHead.Version = AVersion;
    FGotRequestLine = true;
}

void TRequestParser::on_field_impl(boost::beast::http::field AField, string_view AName, string_view AValue,
                                   error_code&)
{
    namespace http = boost::beast::http;
    if (AField == http::field::transfer_encoding) {
        // Repeated fields form one list, so "gzip" and "chunked" in two fields are judged as
        // "gzip,chunked".
        if (FHead.HasTransferEncoding)
            FHead.TransferEncoding.push_back(',');
        FHead.HasTransferEncoding = true;
        FHead.TransferEncoding.append(AValue.data(), AValue.size());
    } else if (AField == http::field::host) {
        // The count goes on past the first field, because HeadRefusal needs to see the duplicates.
        if (FHead.HostFields++ == 0)
            FHead.Host.assign(AValue.data(), AValue.size());
    }
    FRequest.Headers.Add(std::string(AName.data(), AName.size()), std::string(AValue.data(), AValue.size()));
}

void TRequestParser::on_header_impl(error_code& AError)
{
    FRefusal = HeadRefusal(FHead);
    // The error only makes Beast stop here, and a bad Host is reported with the same code; the
    // status to answer with is in FRefusal.
    if (FRefusal)
        AError = boost::beast::http::error::bad_transfer_encoding;
}

} // namespace ow::http
