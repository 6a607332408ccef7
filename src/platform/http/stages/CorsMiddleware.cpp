#include "platform/http/stages/CorsMiddleware.h"

namespace ow::http {

void TCorsMiddleware::ProcessRequest(THttpServerContext& Context, const TNext& Next) const
{
    const THttpRequest& request = Context.Request();
    THttpResponse& response = Context.Response();
    if (request.Method == "OPTIONS") {
        response.Reset();
        response.Headers.Set("Access-Control-Allow-Origin", "*");
        if (auto method = request.Headers.Find("Access-Control-Request-Method"))
            response.Headers.Set("Access-Control-Allow-Methods", std::string(*method));
        if (auto headers = request.Headers.Find("Access-Control-Request-Headers")) {
            response.Headers.Set("Access-Control-Allow-Headers", std::string(*headers));
            response.Headers.AddToken("Vary", "Access-Control-Request-Headers");
        }
        return;
    }
    Next(Context);
    // Set on the way out: an inner stage that replaces the response (an error answer) would drop
    // a header set before, and a browser cannot read an error without it.
    if (!response.HeadersSent())
        response.Headers.Set("Access-Control-Allow-Origin", "*");
}

} // namespace ow::http
