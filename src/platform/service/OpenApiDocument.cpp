/*
 * Builds the document as a Boost.JSON tree from the operation descriptions in the contracts.
 * BuildOpenApiDocument walks contracts and operations, and Operation turns each pair into one
 * entry under its path, with GET parameters in the query and POST parameters in a single body. The
 * helpers share one TOpenApiDefinitions: asking for a schema returns it inline or as a $ref and,
 * for a record, also files its definition there. The definitions are therefore copied into the
 * document only after the loop, when they are complete.
 */
#include "platform/service/OpenApiDocument.h"

#include <boost/json/array.hpp>

namespace ow::service {

namespace {

using boost::json::array;
using boost::json::object;

// Swagger 2.0 knows no bearer scheme: the token travels as an API key in the "Authorization"
// header, typed with its "Bearer " prefix into Swagger UI's "Authorize" dialog.
constexpr const char* BearerScheme = "Bearer";

const object& BearerSchemeDefinition()
{
    static const object definition{
        {"type", "apiKey"},
        {"name", "Authorization"},
        {"in", "header"},
        {"description", "\"Bearer \" followed by the token of a login"}};
    return definition;
}

const object& ErrorSchema()
{
    // Built once, on first use. It describes a body of the form {"error": {"code": "...",
    // "message": "..."}}.
    static const object schema{
        {"type", "object"},
        {"properties",
         object{{"error", object{{"type", "object"},
                                 {"properties", object{{"code", object{{"type", "string"}}},
                                                       {"message", object{{"type", "string"}}}}}}}}}};
    return schema;
}

// A query parameter has a simple type; anything else travels as JSON text.
object QueryParameter(const TParameterInfo& AParameter, TOpenApiDefinitions& ADefinitions)
{
    // Required whatever the type, since BindParameter throws MissingParameter when the query lacks
    // the name.
    object parameter{{"name", AParameter.Name}, {"in", "query"}, {"required", true}};
    object schema = AParameter.Schema(ADefinitions);
    // A record's schema is only a $ref without a type, so this pointer is null and the parameter
    // becomes JSON text. An int64_t yields integer and int64, and both are copied.
    const auto* type = schema.if_contains("type");
    const bool simple = type && type->is_string() &&
                        (type->get_string() == "string" || type->get_string() == "integer" ||
                         type->get_string() == "number" || type->get_string() == "boolean");
    if (simple) {
        parameter["type"] = *type;
        if (const auto* format = schema.if_contains("format"))
            parameter["format"] = *format;
    } else {
        parameter["type"] = "string";
        parameter["description"] = "JSON text";
    }
    return parameter;
}

object BodyParameter(const TOperationInfo& AOperation, TOpenApiDefinitions& ADefinitions)
{
    // TServiceContract sets BodyIsParameter only for a POST with exactly one object parameter, so
    // index 0 exists. The name is a mere label here: BodyValue hands over the whole body without
    // looking at it.
    if (AOperation.BodyIsParameter)
        return object{{"name", AOperation.Parameters[0].Name},
                      {"in", "body"},
                      {"required", true},
                      {"schema", AOperation.Parameters[0].Schema(ADefinitions)}};
    object properties;
    array required;
    // Parameters user and password become one object schema with both members required, as
    // BindParameter rejects a body that lacks either.
    for (const auto& parameter : AOperation.Parameters) {
        properties[parameter.Name] = parameter.Schema(ADefinitions);
        required.push_back(boost::json::string(parameter.Name));
    }
    return object{{"name", "body"},
                  {"in", "body"},
                  {"required", true},
                  {"schema", object{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}}};
}

object Operation(const TContractInfo& AContract, const TOperationInfo& AOperation, TOpenApiDefinitions& ADefinitions,
                 const object& AErrorReference)
{
    array parameters;
    if (AOperation.Verb == THttpVerb::Get) {
        for (const auto& parameter : AOperation.Parameters)
            parameters.push_back(QueryParameter(parameter, ADefinitions));
    } else if (!AOperation.Parameters.empty())
        parameters.push_back(BodyParameter(AOperation, ADefinitions));

    object result = AOperation.ResultSchema(ADefinitions);
    // With ResultWrapped set, a plain string schema becomes {"type": "object", "properties":
    // {"value": {"type": "string"}}}.
    if (AOperation.ResultWrapped)
        result = object{{"type", "object"}, {"properties", object{{"value", std::move(result)}}}};

    object operation{{"tags", array{boost::json::string(AContract.PathSegment)}},
                     {"operationId", AContract.PathSegment + "." + AOperation.Name}};
    if (AOperation.Verb == THttpVerb::Post)
        operation["consumes"] = array{"application/json"};
    operation["produces"] = array{"application/json"};
    operation["parameters"] = std::move(parameters);
    object responses{{"200", object{{"description", "Successful response"}, {"schema", std::move(result)}}}};
    if (AContract.RequiresBearerToken) {
        responses["401"] = object{{"description", "No valid bearer token"}};
        // The key must equal the one under securityDefinitions, or the requirement names no
        // scheme. The array would list OAuth scopes and stays empty for an API key.
        operation["security"] = array{object{{BearerScheme, array()}}};
    }
    responses["default"] = object{{"description", "Error"}, {"schema", AErrorReference}};
    operation["responses"] = std::move(responses);
    return operation;
}

} // namespace

boost::json::object BuildOpenApiDocument(const TOpenApiDocumentSource& ASource)
{
    TOpenApiDefinitions definitions;
    object paths;
    bool secured = false;
    if (!ASource.ExcludeOperations) {
        // Registered ahead of the operations, so a record type also called ServiceError runs into
        // the clash check of the template Reference.
        const object errorReference = definitions.Reference("ServiceError", ErrorSchema());
        for (const auto& contract : ASource.Contracts)
            for (const auto& operation : contract->Operations) {
                std::string path = "/" + contract->PathSegment + "/" + operation.Name;
                std::string verb = operation.Verb == THttpVerb::Get ? "get" : "post";
                // A GET and a POST operation of the same name share one path item, so an existing
                // item is kept and gains a second verb. operator[] creates a missing item as null,
                // hence the is_object test.
                auto& item = paths[path];
                if (!item.is_object())
                    item.emplace_object();
                item.get_object()[verb] = Operation(*contract, operation, definitions, errorReference);
                secured = secured || contract->RequiresBearerToken;
            }
    }
    object document{{"swagger", "2.0"},
                     {"info", object{{"title", ASource.Title}, {"version", ASource.Version}}},
                     {"basePath", ASource.BasePath.empty() ? std::string("/") : ASource.BasePath},
                     {"paths", std::move(paths)}};
    if (secured)
        document["securityDefinitions"] = object{{BearerScheme, BearerSchemeDefinition()}};
    if (!definitions.Definitions().empty())
        document["definitions"] = definitions.Definitions();
    return document;
}

} // namespace ow::service
