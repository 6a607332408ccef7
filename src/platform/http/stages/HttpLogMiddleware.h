#pragma once
#include "platform/http/HttpMiddleware.h"

#include <functional>
#include <string>

namespace ow::http {

// The framework's own request log: one line per request, and for an error that escapes the inner
// stages an error line plus a 500 "ServerError" answer whose random code lets an operator match
// what a client reports with the error line. Every line goes to the sink, the error lines also to
// the error sink (the program's log, where an operator finds the code); without a sink no request
// line is built.
class THttpLogMiddleware : public THttpServerMiddleware {
public:
    using TSink = std::function<void(const std::string& ALine)>;

    static constexpr const char* RequestFormat = ":method :url :statuscode - :responsetime ms";
    static constexpr const char* ErrorFormat = "(%1:s: %4:s) %0:s - %2:s";

    explicit THttpLogMiddleware(TSink ASink = {}, TSink AErrorSink = {})
        : FSink(std::move(ASink)), FErrorSink(std::move(AErrorSink))
    {
    }

    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;

private:
    void Write(const std::string& ALine) const;

    TSink FSink;
    TSink FErrorSink;
};

// ALength characters from letters and digits, drawn from the cryptographic random source: the
// code is shown to clients and must not let them guess other requests' codes.
std::string RandomErrorCode(std::size_t ALength = 16);

} // namespace ow::http
