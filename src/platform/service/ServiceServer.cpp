/*
 * Turns a request below the base path into a document, an operation's result or a JSON error.
 * SetModelName has to come before Build, which fills the route table from the registry. Handle
 * then wraps Dispatch, which cuts off the base path, tries the fixed documents and looks up what
 * remains as a route for InvokeOperation. Thrown failures become a response only in Handle, while
 * a wrong method is answered on the spot. Routes hold raw pointers into the contracts that
 * FContracts keeps alive, so the two are replaced together.
 */
#include "platform/service/ServiceServer.h"

#include "platform/http/HttpHeaders.h"
#include "platform/service/HttpException.h"
#include "platform/service/ServiceBinding.h"
#include "platform/service/ServiceErrors.h"
#include "platform/system/Version.h"

#include <boost/url/parse.hpp>

#include <malloc.h>

namespace ow::service {

namespace {

constexpr std::string_view JsonType = "application/json";
constexpr std::string_view InstanceRefHeader = "xdata-serialize-instance-ref";
constexpr std::string_view InstanceTypeHeader = "xdata-serialize-instance-type";


void StripTrailingSlashes(std::string& AText)
{
    // "/app//" becomes "/app", and "/" becomes empty, the form in which Dispatch expects a root
    // base path.
    while (!AText.empty() && AText.back() == '/')
        AText.pop_back();
}

std::string ErrorBody(std::string_view ACode, std::string_view AMessage)
{
    std::string body;
    TJsonWriter writer(body, TJsonStyle::Indented);
    writer.BeginObject();
    writer.Name("error");
    writer.BeginObject();
    writer.Name("code");
    writer.String(ACode);
    writer.Name("message");
    writer.String(AMessage);
    writer.EndObject();
    writer.EndObject();
    return body;
}

void WriteError(http::THttpResponse& AResponse, int AStatus, std::string_view ACode, std::string_view AMessage)
{
    AResponse.SetStatus(AStatus);
    AResponse.SetBody(ErrorBody(ACode, AMessage), std::string(JsonType));
}

TJsonWriteOptions WriteOptionsOf(const http::THttpRequest& ARequest)
{
    TJsonWriteOptions options;
    if (auto value = ARequest.Headers.Find(InstanceRefHeader)) {
        // A missing header and "ifrecursive" both leave the default in place; any other text but
        // "always" ends the request with a 400.
        if (EqualsNoCase(*value, "always"))
            options.InstanceRef = TInstanceRefMode::Always;
        else if (!EqualsNoCase(*value, "ifrecursive"))
            throw errors::InvalidHeaderValue(InstanceRefHeader, *value);
    }
    if (auto value = ARequest.Headers.Find(InstanceTypeHeader)) {
        if (EqualsNoCase(*value, "always"))
            options.InstanceType = TInstanceTypeMode::Always;
        else if (!EqualsNoCase(*value, "ifneeded"))
            throw errors::InvalidHeaderValue(InstanceTypeHeader, *value);
    }
    return options;
}

// Documents answer GET (and HEAD, whose body the listener drops); false after answering 405.
bool AllowOnlyGet(http::THttpServerContext& AContext)
{
    const std::string& method = AContext.Request().Method;
    if (method == "GET" || method == "HEAD") {
        // The status is set here, so the caller only adds a body; after false the response is
        // complete and the caller just returns.
        AContext.Response().SetStatus(200);
        return true;
    }
    AContext.Response().SetMethodNotAllowed("GET, HEAD");
    return false;
}

bool QueryFlag(const http::THttpRequest& ARequest, std::string_view AName)
{
    // The first parameter with a matching name decides and later repeats are ignored; without one
    // the flag is false.
    for (const auto& [name, value] : ARequest.QueryParams())
        if (EqualsNoCase(name, AName)) {
            bool flag = false;
            if (!detail::ParseBoolText(value, flag))
                throw errors::InvalidParameter(name, value);
            return flag;
        }
    return false;
}

// Frees the objects of a request. After a large result their memory also goes back to the
// system: each worker thread allocates from an arena of its own, which would otherwise keep the
// largest result it ever built, one such result per worker.
void ReleaseObjects(TManagedObjects& AObjects) noexcept
{
    constexpr std::size_t largeResult = 10000;
    // The count has to be taken before Clear() drops the objects. A request with 9999 objects does
    // not trim, one with 10000 does.
    const bool large = AObjects.Size() >= largeResult;
    AObjects.Clear();
    if (large)
        malloc_trim(0);
}

} // namespace

void TServiceServer::SetBaseUrl(std::string_view ABaseUrl)
{
    // The parsed url is a view into ABaseUrl, not a copy. Both checks come before the first
    // assignment, so a rejected URL leaves the earlier settings as they were.
    auto url = boost::urls::parse_absolute_uri(ABaseUrl);
    if (!url || !url->has_authority() || url->encoded_host().empty())
        throw EServiceError("Invalid base URL \"" + std::string(ABaseUrl) + "\"");
    FBaseUrl = std::string(ABaseUrl);
    StripTrailingSlashes(FBaseUrl);
    // The decoded path is what Dispatch compares with the request, the encoded one goes into the
    // OpenAPI document: "/my%20app/" is kept as "/my app" and "/my%20app".
    FBasePath = url->path();
    StripTrailingSlashes(FBasePath);
    FEncodedBasePath = std::string(url->encoded_path());
    StripTrailingSlashes(FEncodedBasePath);
}

void TServiceServer::Build(const TServiceRegistry& ARegistry)
{
    auto contracts = ARegistry.Contracts(FModelName);
    // Filled as a local and moved into the member at the end, so a path conflict leaves the
    // earlier routes and contracts in place.
    std::unordered_map<std::string, TRoute> routes;
    for (const auto& contract : contracts)
        for (const auto& operation : contract->Operations) {
            // "AuthService" and "Login" give "authservice/login". Interfaces named "IAuth" and
            // "Auth" can both be registered, yet share the segment "Auth", so equal operation
            // names collide here.
            std::string key = LowerAscii(contract->PathSegment + "/" + operation.Name);
            if (!routes.emplace(key, TRoute{contract.get(), &operation}).second)
                throw EServiceError("Two service contracts of the model \"" + FModelName + "\" publish the path \"" +
                                    contract->PathSegment + "/" + operation.Name + "\"");
        }
    // Moving the vector moves only the shared pointers, not the contracts, so the raw pointers in
    // the routes stay valid.
    FContracts = std::move(contracts);
    FRoutes = std::move(routes);
    // Fixed at this moment: enabling or registering the OpenAPI service later has no effect until
    // the next Build.
    FOpenApiServed = FOpenApiEnabled && ARegistry.HasOpenApiService();
}

http::THttpHandler TServiceServer::Handler() const
{
    return [this](http::THttpServerContext& AContext) { Handle(AContext); };
}

void TServiceServer::Handle(http::THttpServerContext& AContext) const
{
    http::THttpResponse& response = AContext.Response();
    // EHttpException is caught first so that its own status and code reach the client; any other
    // exception is answered with 500.
    try {
        Dispatch(AContext);
    } catch (const EHttpException& error) {
        WriteError(response, error.Status(), error.Code(), error.what());
    } catch (const std::exception& error) {
        WriteError(response, 500, ErrorCode(error), error.what());
    } catch (...) {
        WriteError(response, 500, "Exception", "Unknown error");
    }
    // Set after the try block, so error answers carry the header as well.
    response.Headers.Set("xdata-version", "2");
}

void TServiceServer::Dispatch(http::THttpServerContext& AContext) const
{
    const http::THttpRequest& request = AContext.Request();
    http::THttpResponse& response = AContext.Response();
    std::string_view path = request.Path;
    // The character after the prefix must be "/", so a base path "/app" accepts "/app" and
    // "/APP/x" but not "/apple". The size test keeps the index inside the path.
    if (!StartsWithNoCase(path, FBasePath) || (path.size() > FBasePath.size() && path[FBasePath.size()] != '/'))
        throw errors::UnknownPath(path);
    path.remove_prefix(FBasePath.size());

    if (path.empty() || path == "/") {
        if (AllowOnlyGet(AContext))
            response.SetBody("{\r\n    \"value\": []\r\n}", std::string(JsonType));
        return;
    }
    // What is left is sure to start with "/" here, and "/AuthService/Login" becomes
    // "AuthService/Login", the shape of a route key.
    path.remove_prefix(1);

    // Tried before the routes, so the document wins over an operation of the same path. When it is
    // not served, the path goes on to the route lookup.
    if (FOpenApiServed && EqualsNoCase(path, "openapi/swagger.json")) {
        if (AllowOnlyGet(AContext))
            AnswerDocument(AContext);
        return;
    }
    if (FSwaggerUi.Enabled && EqualsNoCase(path, "swaggerui")) {
        if (AllowOnlyGet(AContext))
            response.SetBody(SwaggerUiPage(FModelName + " service", FSwaggerUi), "text/html");
        return;
    }

    // Lowered just as in Build, and matched as a whole: one more "/" at the end means 404.
    auto route = FRoutes.find(LowerAscii(path));
    if (route == FRoutes.end())
        throw errors::UnknownPath(path);
    const std::string_view verb = VerbText(route->second.Operation->Verb);
    // An exact comparison, so HEAD on a GET operation is answered with 405, unlike HEAD on the
    // documents.
    if (request.Method != verb) {
        response.SetMethodNotAllowed(std::string(verb));
        return;
    }
    InvokeOperation(AContext, route->second);
}

void TServiceServer::InvokeOperation(http::THttpServerContext& AContext, const TRoute& ARoute) const
{
    // Before the implementation exists: a bad header must not let an operation run (and change
    // data) only to fail when its result is written.
    const TJsonWriteOptions options = WriteOptionsOf(AContext.Request());
    // Declared outside the inner block because the implementation may keep a reference to it and
    // so has to be destroyed first.
    TServiceRequest request(AContext);
    std::string body;
    {
        TServiceInstance instance = ARoute.Contract->Create(request);
        try {
            body = ARoute.Operation->Invoke(instance.get(), request, options);
        } catch (...) {
            // Without this call, unwinding would destroy the implementation object first and the
            // managed objects only afterwards, together with the request.
            ReleaseObjects(request.Objects());
            throw;
        }
        // The result objects go first, the implementation object after them.
        ReleaseObjects(request.Objects());
    }
    AContext.Response().SetStatus(200);
    AContext.Response().SetBody(std::move(body), std::string(JsonType));
}

void TServiceServer::AnswerDocument(http::THttpServerContext& AContext) const
{
    const bool excludeEntities = QueryFlag(AContext.Request(), "ExcludeEntities");
    const bool excludeOperations = QueryFlag(AContext.Request(), "ExcludeOperations");
    AContext.Response().SetBody(WriteJson(OpenApiDocument(excludeEntities, excludeOperations), TJsonStyle::Indented),
                                std::string(JsonType));
}

boost::json::object TServiceServer::OpenApiDocument(bool AExcludeEntities, bool AExcludeOperations) const
{
    TOpenApiDocumentSource source;
    source.Title = FModelName + " service";
    source.Version = std::string(FileVersionText());
    // The encoded path is empty for a server at the root, which the document gets as "/".
    source.BasePath = FEncodedBasePath.empty() ? std::string("/") : FEncodedBasePath;
    source.Contracts = FContracts;
    source.ExcludeEntities = AExcludeEntities;
    source.ExcludeOperations = AExcludeOperations;
    return BuildOpenApiDocument(source);
}

} // namespace ow::service
