/*
 * Validates service contracts and stores them as shared constant objects in the order they came.
 * Add checks its own copy first and takes the lock only for the duplicate search and the append.
 * Contracts takes the same lock and hands out shared pointers, so a contract lives as long as its
 * holders. The OpenAPI flag is an atomic outside that lock.
 */
#include "platform/service/ServiceRegistry.h"

#include "platform/http/HttpHeaders.h"

#include <algorithm>
#include <set>

namespace ow::service {

std::string_view VerbText(THttpVerb AVerb) noexcept
{
    return AVerb == THttpVerb::Get ? "GET" : "POST";
}

std::string ContractPathSegment(std::string_view AInterfaceName)
{
    // A name of one letter is kept whole, so the segment of a nonempty name is never empty.
    if (AInterfaceName.size() > 1 && AInterfaceName.front() == 'I')
        AInterfaceName.remove_prefix(1);
    return std::string(AInterfaceName);
}

TServiceRegistry& TServiceRegistry::Instance()
{
    // Constructed on first use, so a registration that runs during static initialization finds a
    // finished table.
    static TServiceRegistry registry;
    return registry;
}

void TServiceRegistry::Add(TContractInfo AContract)
{
    // A reference into AContract: once that is moved from below, messages have to use
    // contract->InterfaceName instead.
    const std::string& name = AContract.InterfaceName;
    if (name.empty())
        throw EServiceError("A service contract needs an interface name");
    if (AContract.ModelName.empty())
        throw EServiceError("The service contract \"" + name + "\" needs a model name");
    if (!AContract.Create)
        throw EServiceError("The service contract \"" + name + "\" has no implementation factory");
    std::set<std::string> operationNames;
    for (const auto& operation : AContract.Operations) {
        // Names are compared in lower case because the routes are too: "List" and "list" would
        // claim one path.
        if (operation.Name.empty() || !operationNames.insert(LowerAscii(operation.Name)).second)
            throw EServiceError("The service contract \"" + name + "\" has an empty or repeated operation name \"" +
                                operation.Name + "\"");
    }
    AContract.PathSegment = ContractPathSegment(name);
    auto contract = std::make_shared<const TContractInfo>(std::move(AContract));
    std::lock_guard lock(FLock);
    // Search and append share one lock, so two threads adding the same name cannot both pass.
    for (const auto& known : FContracts)
        if (EqualsNoCase(known->InterfaceName, contract->InterfaceName))
            throw EServiceError("The service contract \"" + contract->InterfaceName + "\" is registered already");
    FContracts.push_back(std::move(contract));
}

std::vector<std::shared_ptr<const TContractInfo>> TServiceRegistry::Contracts(std::string_view AModelName) const
{
    std::vector<std::shared_ptr<const TContractInfo>> contracts;
    std::lock_guard lock(FLock);
    for (const auto& contract : FContracts)
        if (contract->ModelName == AModelName)
            contracts.push_back(contract);
    return contracts;
}

bool TServiceRegistry::Contains(std::string_view AInterfaceName) const
{
    std::lock_guard lock(FLock);
    return std::any_of(FContracts.begin(), FContracts.end(),
                       [&](const auto& contract) { return contract->InterfaceName == AInterfaceName; });
}

void TServiceRegistry::AddOpenApiService() noexcept
{
    FOpenApiService = true;
}

bool TServiceRegistry::HasOpenApiService() const noexcept
{
    return FOpenApiService;
}

void RegisterOpenApiService() noexcept
{
    TServiceRegistry::Instance().AddOpenApiService();
}

} // namespace ow::service
