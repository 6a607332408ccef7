#pragma once
// Beast's parser, writing straight into our request: no second copy of header fields or body.
#include "platform/http/HttpRequest.h"

#include <boost/beast/http/basic_parser.hpp>

namespace ow::http {

class TRequestParser : public boost::beast::http::basic_parser<true> {
public:
    explicit TRequestParser(THttpRequest& ARequest) : FRequest(ARequest) {}

    int Version() const noexcept { return FVersion; }  // 10 or 11: Beast refuses the others

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb, string_view AMethod, string_view ATarget, int AVersion,
                         error_code&) override
    {
        FRequest.Method.assign(AMethod.data(), AMethod.size());
        FRequest.RawTarget.assign(ATarget.data(), ATarget.size());
        FVersion = AVersion;
    }
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field, string_view AName, string_view AValue, error_code&) override
    {
        FRequest.Headers.Add(std::string(AName.data(), AName.size()), std::string(AValue.data(), AValue.size()));
    }
    void on_header_impl(error_code&) override {}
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
    int FVersion = 11;
};

} // namespace ow::http
