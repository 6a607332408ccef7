/*
 * Logs a request on its way in and registers a callback that logs again if the response is a
 * client error. Both lines use one request text, built before the next stage runs.
 */
#include "logging/LoggingMiddleware.h"

#include "logging/HttpRequestLog.h"
#include "logging/Logger.h"

namespace ow::logging {

TLoggingMiddleware::TLoggingMiddleware(const std::shared_ptr<ILogger>& ALogger)
    : FLogger(std::make_shared<TLogger>(ALogger))
{
}

void TLoggingMiddleware::ProcessRequest(http::THttpServerContext& Context, const http::TNext& Next) const
{
    // Shared with the status callback, which runs when the response is about to be sent.
    auto requestLogMessage = std::make_shared<std::string>();
    // Registered while the text is still empty; the shared pointer lets the callback see it once
    // filled in below.
    Context.Response().OnHeaders([logger = FLogger, requestLogMessage](http::THttpResponse& AResponse) {
        const int status = AResponse.StatusCode();
        if (status >= 400 && status <= 499)
            logger->Log(5, std::to_string(status) + " " + std::string(AResponse.Reason()) + " on " + *requestLogMessage);
    });
    *requestLogMessage = GetNewHttpRequestLog(Context.Request()).GetMessage();
    FLogger->Log(5, *requestLogMessage);
    Next(Context);
}

} // namespace ow::logging
