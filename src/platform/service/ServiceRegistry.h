#pragma once
// The process-wide table of service contracts, filled at program start (TServiceContract::Register)
// and read by every service server when it is built. Entries are immutable once added, so servers
// share them without locking.
#include "platform/service/JsonSerializer.h"
#include "platform/service/OpenApiSchema.h"
#include "platform/service/ServiceRequest.h"
#include "platform/system/Exceptions.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ow::service {

// A contract that cannot be registered or a service server that cannot be built.
OW_DECLARE_EXCEPTION(EServiceError, Exception);

enum class THttpVerb { Get, Post };
std::string_view VerbText(THttpVerb AVerb) noexcept;

struct TParameterInfo {
    std::string Name;
    TSchemaFunction Schema = nullptr;
    bool IsObject = false;  // a record or JSON object: with no other parameter it is the whole body
};

// The implementation object of one request, typed away.
using TServiceInstance = std::unique_ptr<void, void (*)(void*)>;

struct TOperationInfo {
    std::string Name;
    THttpVerb Verb = THttpVerb::Post;
    std::vector<TParameterInfo> Parameters;
    // The single object parameter is the whole body rather than one of its members.
    bool BodyIsParameter = false;
    // The result is written as {"value": ...} rather than as itself.
    bool ResultWrapped = false;
    TSchemaFunction ResultSchema = nullptr;
    // Binds the parameters from the request, calls the operation on the instance and returns the
    // response body. Throws EHttpException for the answers of the error table.
    std::function<std::string(void* AInstance, TServiceRequest& ARequest, const TJsonWriteOptions& AOptions)>
        Invoke;
};

struct TContractInfo {
    std::string InterfaceName;  // "IAuthService"
    std::string ModelName;      // "Auth"
    std::string PathSegment;    // "AuthService"
    std::vector<TOperationInfo> Operations;
    // Every operation needs a bearer token in the "Authorization" header; the OpenAPI document
    // declares the scheme, so that Swagger UI sends the token. The host's token stage enforces it.
    bool RequiresBearerToken = false;
    std::function<TServiceInstance(TServiceRequest&)> Create;
};

// The contract segment of a path: the interface name without its leading "I" when it is longer
// than one character.
std::string ContractPathSegment(std::string_view AInterfaceName);

class TServiceRegistry {
public:
    static TServiceRegistry& Instance();

    // Throws EServiceError for an incomplete contract or an interface name that is taken.
    void Add(TContractInfo AContract);
    // The contracts whose model name equals AModelName, in the order of registration.
    std::vector<std::shared_ptr<const TContractInfo>> Contracts(std::string_view AModelName) const;
    bool Contains(std::string_view AInterfaceName) const;

    // The OpenAPI document service: registering it again changes nothing.
    void AddOpenApiService() noexcept;
    bool HasOpenApiService() const noexcept;

private:
    mutable std::mutex FLock;
    std::vector<std::shared_ptr<const TContractInfo>> FContracts;
    std::atomic<bool> FOpenApiService = false;
};

// Registers the OpenAPI document service with the framework; harmless when called again.
void RegisterOpenApiService() noexcept;

} // namespace ow::service
