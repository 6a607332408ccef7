/*
 * Copies a request into a record that holds its own strings, and renders from that record the
 * one-line message for the log. The factory flattens the headers and decodes the body. Method,
 * path, query and protocol go into the message; the other fields can be read through the
 * accessors.
 */
#include "logging/HttpRequestLog.h"
#include "platform/system/AsciiText.h"

#include "platform/system/LogSafeText.h"
#include "platform/system/TextEncoding.h"

namespace ow::logging {

namespace {

std::string_view TrimBlanksAndControls(std::string_view AText)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
    // as blanks.
    return TrimIf(AText, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

} // namespace

THttpRequestLog::THttpRequestLog(std::string AMethod, std::string AUriPath, std::string AUriQuery,
                                 std::string AProtocol, std::string ARemoteIp, std::string AHeaders,
                                 std::string AContent, std::int64_t AContentLength)
    : FMethod(std::move(AMethod)),
      FUriPath(std::move(AUriPath)),
      FUriQuery(std::move(AUriQuery)),
      FProtocol(std::move(AProtocol)),
      FRemoteIp(std::move(ARemoteIp)),
      FHeaders(std::move(AHeaders)),
      FContent(std::move(AContent)),
      FContentLength(AContentLength)
{
}

std::string THttpRequestLog::GetMessage() const
{
    std::string line;
    // The 2 is for the two blanks; escaped bytes take more room, and the string then grows.
    line.reserve(FMethod.size() + FUriPath.size() + FUriQuery.size() + FProtocol.size() + 2);
    AppendLogSafe(line, FMethod);
    line += ' ';
    AppendLogSafe(line, FUriPath);
    AppendLogSafe(line, FUriQuery);
    line += ' ';
    AppendLogSafe(line, FProtocol);
    // An empty protocol leaves a blank at the end, as in "GET /a ", which the trim removes.
    return std::string(TrimBlanksAndControls(line));
}

THttpRequestLog GetNewHttpRequestLog(const http::THttpRequest& ARequest)
{
    std::string headers;
    for (const auto& field : ARequest.Headers.Fields())
        headers.append(field.Name).append(": ").append(field.Value).append("\r\n");
    return THttpRequestLog(ARequest.Method, ARequest.Path, ARequest.Query, ARequest.Protocol, ARequest.RemoteIp,
                           std::move(headers), DecodeBomText(ARequest.Body), ARequest.ContentLength());
}

} // namespace ow::logging
