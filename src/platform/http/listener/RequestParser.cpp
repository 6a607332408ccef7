#include "platform/http/listener/RequestParser.h"

#include "platform/http/HttpHeaders.h"

#include <boost/beast/http/error.hpp>

namespace ow::http {

namespace {
std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int TransferEncodingRefusal(std::string_view ACodings)
{
    bool chunked = false;   // the last coding seen
    bool chunkedBefore = false;
    bool other = false;
    while (!ACodings.empty()) {
        const auto comma = ACodings.find(',');
        const std::string_view coding = Trim(ACodings.substr(0, comma));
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
} // namespace

int HeadRefusal(const TRequestHead& AHead)
{
    if (AHead.HasTransferEncoding) {
        if (AHead.Version < 11)
            return 400;
        if (const int refusal = TransferEncodingRefusal(AHead.TransferEncoding))
            return refusal;
    }
    return 0;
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
        if (FHead.HasTransferEncoding)
            FHead.TransferEncoding.push_back(',');
        FHead.HasTransferEncoding = true;
        FHead.TransferEncoding.append(AValue.data(), AValue.size());
    }
    FRequest.Headers.Add(std::string(AName.data(), AName.size()), std::string(AValue.data(), AValue.size()));
}

void TRequestParser::on_header_impl(error_code& AError)
{
    FRefusal = HeadRefusal(FHead);
    if (FRefusal)
        AError = boost::beast::http::error::bad_transfer_encoding;
}

} // namespace ow::http
