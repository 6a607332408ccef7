#pragma once
#include "logging/Log.h"
#include "platform/http/HttpMiddleware.h"

#include <memory>

namespace ow::logging {

// Logs every request line at level 5 before the request goes on, and a second line for a
// response from 400 to 499, through a logger of its own that shares the appenders ALogger has
// when the stage is built.
class TLoggingMiddleware : public http::THttpServerMiddleware {
public:
    explicit TLoggingMiddleware(const std::shared_ptr<ILogger>& ALogger);

    void ProcessRequest(http::THttpServerContext& Context, const http::TNext& Next) const override;

private:
    std::shared_ptr<ILogger> FLogger;
};

} // namespace ow::logging
