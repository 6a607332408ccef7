/*
 * Times each request, logs it, and turns an exception from the inner stages into a logged error
 * and a 500 answer. ProcessRequest calls Next inside a try block. On an exception it writes the
 * error line first, then either replaces the response or rethrows. A replaced response goes on to
 * the normal request line, so such a request leaves two lines in the sink, the second with status
 * 500.
 */
#include "platform/http/stages/HttpLogMiddleware.h"

#include "platform/system/Exceptions.h"
#include "platform/system/LogSafeText.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace ow::http {

namespace {
std::string RequestLine(const THttpRequest& ARequest)
{
    return ARequest.Method + " " + ARequest.RawTarget + " " + ARequest.Protocol;
}

// Takes the code alone: the exception's own message goes to the log and not to the client.
std::string ErrorBody(const std::string& ACode)
{
    boost::json::value body = {
        {"error", {{"code", "ServerError"}, {"message", "Internal server error: " + ACode}}}};
    return boost::json::serialize(body);
}
} // namespace

std::string RandomErrorCode(std::size_t ALength)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Less one for the terminating zero of the literal, which leaves 62 characters.
    constexpr unsigned alphabetSize = sizeof alphabet - 1;
    // Bytes from 248 up are drawn again: 256 is not a multiple of 62, and folding them in would
    // make the first letters likelier.
    constexpr unsigned usable = 256 / alphabetSize * alphabetSize;
    std::string code;
    code.reserve(ALength);
    unsigned char bytes[32];
    while (code.size() < ALength) {
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw Exception("The random source failed");
        // Byte 247 is the highest one used and gives 247 % 62 = 61, the last character. Refused
        // bytes can leave the code short, and then the outer loop draws another 32.
        for (unsigned char byte : bytes)
            if (byte < usable && code.size() < ALength)
                code.push_back(alphabet[byte % alphabetSize]);
    }
    return code;
}

void THttpLogMiddleware::Write(const std::string& ALine) const
{
    if (FSink)
        FSink(ALine);
}

void THttpLogMiddleware::ProcessRequest(THttpServerContext& Context, const TNext& Next) const
{
    const auto started = std::chrono::steady_clock::now();
    THttpResponse& response = Context.Response();
    try {
        Next(Context);
    } catch (...) {
        std::string message = "Unknown error";
        std::string className = "Exception";
        // Rethrowing inside the handler is how the type is found after a catch-all. What is no
        // std::exception keeps the two default texts. The inner handlers have ended by the time of
        // the later rethrow, so that one passes on the original exception.
        try {
            throw;
        } catch (const std::exception& error) {
            message = error.what();
            className = ExceptionClassName(error);
        } catch (...) {
        }
        const std::string code = RandomErrorCode();
        // The message and the request line may carry a client's bytes.
        const std::string line =
            LogSafe("(" + className + ": " + code + ") " + message + " - " + RequestLine(Context.Request()));
        Write(line);
        if (FErrorSink)
            FErrorSink(line);
        // Once the status line is out, a new answer cannot be sent; the listener must cut the
        // connection instead.
        if (response.HeadersSent())
            throw;
        // Clears what the inner stages had set before they failed, so that none of it goes out
        // with the error answer.
        response.Reset();
        response.SetStatus(500);
        response.SetBody(ErrorBody(code), "application/json");
    }
    if (!FSink)
        return;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", elapsed.count());
    const THttpRequest& request = Context.Request();
    // The status is read only now, after the inner stages or the handler above have settled it. A
    // request that took 1.5 ms gives "GET /a 200 - 1.500 ms".
    Write(request.Method + " " + request.RawTarget + " " + std::to_string(response.StatusCode()) + " - " + time +
          " ms");
}

} // namespace ow::http
