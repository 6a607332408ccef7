#pragma once
// A host's service server: publishes the registered contracts of one model below a base URL, with
// the service document, the OpenAPI document and the Swagger UI page. Handle() is the handler at
// the end of the host's middleware chain. Settings and Build() belong to start-up; once requests
// arrive the server is only read, by any number of worker threads at once.
#include "platform/http/HttpContext.h"
#include "platform/http/HttpMiddleware.h"
#include "platform/service/OpenApiDocument.h"
#include "platform/service/ServiceRegistry.h"
#include "platform/service/SwaggerUiPage.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ow::service {

class TServiceServer {
public:
    TServiceServer() = default;
    TServiceServer(const TServiceServer&) = delete;
    TServiceServer& operator=(const TServiceServer&) = delete;

    // "http://host:port/path", a trailing "/" optional. EServiceError when it is no such url.
    void SetBaseUrl(std::string_view ABaseUrl);
    // The effective base URL: without a trailing "/".
    const std::string& BaseUrl() const noexcept { return FBaseUrl; }
    // Its path, percent-decoded and without a trailing "/" (empty for the root).
    const std::string& BasePath() const noexcept { return FBasePath; }

    void SetModelName(std::string AModelName) { FModelName = std::move(AModelName); }
    const std::string& ModelName() const noexcept { return FModelName; }

    void SetOpenApiEnabled(bool AEnabled) noexcept { FOpenApiEnabled = AEnabled; }
    bool OpenApiEnabled() const noexcept { return FOpenApiEnabled; }
    void SetSwaggerUi(const TSwaggerUiSettings& ASettings) noexcept { FSwaggerUi = ASettings; }
    const TSwaggerUiSettings& SwaggerUi() const noexcept { return FSwaggerUi; }

    // Takes every registered contract of the model (none is fine) and, when the OpenAPI document
    // is enabled, the OpenAPI document service if it is registered. Throws EServiceError when two
    // contracts claim the same path.
    void Build(const TServiceRegistry& ARegistry = TServiceRegistry::Instance());
    const std::vector<std::shared_ptr<const TContractInfo>>& Contracts() const noexcept { return FContracts; }

    void Handle(http::THttpServerContext& AContext) const;
    // Handle() as a chain's handler; the server must outlive the chain.
    http::THttpHandler Handler() const;

    // The document "/openapi/swagger.json" answers with.
    boost::json::object OpenApiDocument(bool AExcludeEntities = false, bool AExcludeOperations = false) const;

private:
    struct TRoute {
        const TContractInfo* Contract;
        const TOperationInfo* Operation;
    };

    void Dispatch(http::THttpServerContext& AContext) const;
    void InvokeOperation(http::THttpServerContext& AContext, const TRoute& ARoute) const;
    void AnswerDocument(http::THttpServerContext& AContext) const;

    std::string FBaseUrl;
    std::string FBasePath;
    std::string FEncodedBasePath;
    std::string FModelName;
    bool FOpenApiEnabled = false;
    TSwaggerUiSettings FSwaggerUi;

    std::vector<std::shared_ptr<const TContractInfo>> FContracts;
    std::unordered_map<std::string, TRoute> FRoutes;  // "contract/operation" in lower case
    bool FOpenApiServed = false;
};

} // namespace ow::service
