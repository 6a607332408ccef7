#pragma once
#include "logging/Log.h"
#include "platform/http/HttpRequest.h"

#include <cstdint>
#include <string>

namespace ow::logging {

// The log message of one request: its request line, as received and percent-decoded.
class THttpRequestLog : public ILog {
public:
    THttpRequestLog(std::string AMethod, std::string AUriPath, std::string AUriQuery, std::string AProtocol,
                    std::string ARemoteIp, std::string AHeaders, std::string AContent, std::int64_t AContentLength);

    // "METHOD path?query PROTOCOL", trimmed. Control characters, line separators and bytes that
    // are no UTF-8 show as "%XX", so that no request can forge a line of its own in the log.
    std::string GetMessage() const override;

    const std::string& Method() const noexcept { return FMethod; }
    const std::string& UriPath() const noexcept { return FUriPath; }
    const std::string& UriQuery() const noexcept { return FUriQuery; }
    const std::string& Protocol() const noexcept { return FProtocol; }
    const std::string& RemoteIp() const noexcept { return FRemoteIp; }
    const std::string& Headers() const noexcept { return FHeaders; }
    const std::string& Content() const noexcept { return FContent; }
    std::int64_t ContentLength() const noexcept { return FContentLength; }

private:
    std::string FMethod;
    std::string FUriPath;
    std::string FUriQuery;
    std::string FProtocol;
    std::string FRemoteIp;
    std::string FHeaders;
    std::string FContent;
    std::int64_t FContentLength;
};

// A record of the request: every header as "name: value" CR LF, the body decoded by its
// byte-order mark.
THttpRequestLog GetNewHttpRequestLog(const http::THttpRequest& ARequest);

} // namespace ow::logging
