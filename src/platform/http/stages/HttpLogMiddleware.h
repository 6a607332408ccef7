#pragma once
#include "platform/http/HttpMiddleware.h"

#include <functional>
#include <string>

namespace ow::http {

// The framework's own request log: one line per request, and for an error that escapes the inner
// stages an error line plus a 500 "ServerError" answer whose random code lets an operator match
// what a client reports with the error line. Lines go to the sink; without one nothing is built.
class THttpLogMiddleware : public THttpServerMiddleware {
public:
    using TSink = std::function<void(const std::string& ALine)>;

    static constexpr const char* RequestFormat = ":method :url :statuscode - :responsetime ms";
    static constexpr const char* ErrorFormat = "(%1:s: %4:s) %0:s - %2:s";

    explicit THttpLogMiddleware(TSink ASink = {}) : FSink(std::move(ASink)) {}

    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;

private:
    void Write(const std::string& ALine) const;

    TSink FSink;
};

// ALength characters from letters and digits, drawn from the cryptographic random source: the
// code is shown to clients and must not let them guess other requests' codes.
std::string RandomErrorCode(std::size_t ALength = 16);

} // namespace ow::http
