#pragma once
// Runs one request through a service server at the end of a middleware chain, on a constructed
// context, and returns what the client would receive.
#include "platform/http/HttpContext.h"
#include "platform/http/HttpMiddleware.h"
#include "platform/service/JsonWriter.h"
#include "platform/service/ServiceServer.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ow::service::testing {

struct TServiceCall {
    std::string Method = "POST";
    std::string Target;  // below the server's base path, e.g. "/TestApiService/Add?a=1"
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
};

struct TServiceReply {
    int Status = 0;
    std::string Body;
    http::THttpHeaders Headers;
};

// Stands in for the token stage: "x-test-user: <name>" makes the caller that user.
class TTestIdentityStage : public http::THttpServerMiddleware {
public:
    void ProcessRequest(http::THttpServerContext& AContext, const http::TNext& ANext) const override
    {
        if (auto user = AContext.Request().Headers.Find("x-test-user"))
            AContext.User = std::make_shared<const boost::json::object>(boost::json::object{{"user_name", *user}});
        ANext(AContext);
    }
};

inline TServiceReply CallService(const TServiceServer& AServer, const TServiceCall& ACall)
{
    http::THttpRequest request;
    request.Method = ACall.Method;
    auto baseUrl = boost::urls::parse_absolute_uri(AServer.BaseUrl());
    request.RawTarget = (baseUrl ? std::string(baseUrl->encoded_path()) : std::string()) + ACall.Target;
    if (!http::SplitRequestTarget(request))
        throw std::runtime_error("bad target " + request.RawTarget);
    for (const auto& [name, value] : ACall.Headers)
        request.Headers.Add(name, value);
    request.Body = ACall.Body;
    http::THttpResponse response;
    http::THttpServerContext context(request, response);
    http::THttpMiddlewareChain chain({std::make_shared<TTestIdentityStage>()}, AServer.Handler());
    chain.Handle(context);
    return {response.StatusCode(), std::string(response.BodyText()), response.Headers};
}

// The error body as the framework writes it.
inline std::string ErrorJson(const std::string& ACode, const std::string& AMessage)
{
    std::string code, message;
    AppendJsonString(code, ACode);
    AppendJsonString(message, AMessage);
    return "{\r\n    \"error\": {\r\n        \"code\": " + code + ",\r\n        \"message\": " + message +
           "\r\n    }\r\n}";
}

} // namespace ow::service::testing
