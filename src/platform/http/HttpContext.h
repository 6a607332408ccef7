#pragma once
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <boost/json/object.hpp>

#include <any>
#include <map>
#include <memory>
#include <string>

namespace ow::http {

// Everything one request's pipeline works on. Lives from the parsed request until the response
// has been written.
class THttpServerContext {
public:
    THttpServerContext(THttpRequest& ARequest, THttpResponse& AResponse)
        : FRequest(ARequest), FResponse(AResponse) {}

    THttpRequest& Request() noexcept { return FRequest; }
    THttpResponse& Response() noexcept { return FResponse; }

    // The caller's identity: the claims of a verified bearer token; null when anonymous.
    std::shared_ptr<const boost::json::object> User;

    // Per-request values that stages hand to later ones, by name.
    std::map<std::string, std::any, std::less<>> Items;

private:
    THttpRequest& FRequest;
    THttpResponse& FResponse;
};

} // namespace ow::http
