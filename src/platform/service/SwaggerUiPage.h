#pragma once
// The Swagger UI page of a service server: the UI's script and style sheet from a public content
// network, showing the document at the relative url "openapi/swagger.json".
#include <string>
#include <string_view>

namespace ow::service {

struct TSwaggerUiSettings {
    bool Enabled = false;
    bool ShowFilter = false;       // the box that filters operations by tag
    bool TryItOutEnabled = false;  // operations can be sent from the page at once
};

std::string SwaggerUiPage(std::string_view ATitle, const TSwaggerUiSettings& ASettings);

} // namespace ow::service
