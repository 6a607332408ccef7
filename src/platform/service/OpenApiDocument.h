#pragma once
// The OpenAPI 2.0 (Swagger) document of one service server: its contracts' operations with their
// parameters and results, and the record types they reach. The documentation endpoints
// themselves are not listed.
#include "platform/service/ServiceRegistry.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ow::service {

struct TOpenApiDocumentSource {
    std::string Title;
    std::string Version;
    std::string BasePath;  // percent-encoded, "/" for the root
    std::vector<std::shared_ptr<const TContractInfo>> Contracts;
    // Leaves out the entity sets and their types; the servers publish none.
    bool ExcludeEntities = false;
    // Leaves out the contract operations, and with them the types only they use.
    bool ExcludeOperations = false;
};

boost::json::object BuildOpenApiDocument(const TOpenApiDocumentSource& ASource);

} // namespace ow::service
