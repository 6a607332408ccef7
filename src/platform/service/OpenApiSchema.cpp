/*
 * Files hand-built schemas under fixed names. A null owner marks such a name, so registering it
 * again replaces the schema, while a record's name throws.
 */
#include "platform/service/OpenApiSchema.h"

namespace ow::service {

boost::json::object TOpenApiDefinitions::Reference(const std::string& AName, const boost::json::object& ASchema)
{
    auto [owner, added] = FOwners.emplace(AName, nullptr);
    if (!added && owner->second != nullptr)
        throw Exception("A record type of the service is named like the framework's \"" + AName + "\"");
    FDefinitions[AName] = ASchema;
    return boost::json::object{{"$ref", "#/definitions/" + AName}};
}

} // namespace ow::service
