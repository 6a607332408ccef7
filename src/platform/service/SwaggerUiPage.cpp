/*
 * Assembles the HTML page that loads Swagger UI and points it at the service's OpenAPI document.
 * The page is one string joined from fixed pieces, with the title, the file addresses with their
 * hashes and two settings put in between. Enabled is not looked at here: the caller decides
 * whether the page is served.
 */
#include "platform/service/SwaggerUiPage.h"

namespace ow::service {

namespace {

// Pinned, with subresource integrity: the browser refuses the files if the network serves others.
constexpr std::string_view UiBase = "https://cdn.jsdelivr.net/npm/swagger-ui-dist@3.52.5/";
// Each hash fits one exact file, so a new version in UiBase needs both hashes replaced, or the
// browser blocks the files.
constexpr std::string_view StyleIntegrity = "sha384-NYk8IDQuLP9FVPiLTRpPctm/DNyEr5RYM+oWo/bKuKuULbzRx4vXXe0PtYp+61w6";
constexpr std::string_view ScriptIntegrity = "sha384-BWurT7DoPmvNONn2eTOVKmI5hnmyyI/aZucEobRr6vXYEquesdCvhVbYMzMJjKkn";

std::string HtmlEscaped(std::string_view AText)
{
    std::string text;
    // A single pass over the input, so the "&" of an inserted entity is not escaped again.
    for (char c : AText) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\'': text += "&#39;"; break;
        default: text += c;
        }
    }
    return text;
}

} // namespace

std::string SwaggerUiPage(std::string_view ATitle, const TSwaggerUiSettings& ASettings)
{
    std::string page;
    page += "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>";
    // The only free text in the page, hence the only piece that is escaped.
    page += HtmlEscaped(ATitle);
    page += "</title>\n"
            "<link rel=\"stylesheet\" href=\"";
    page += UiBase;
    page += "swagger-ui.css\" integrity=\"";
    page += StyleIntegrity;
    page += "\" crossorigin=\"anonymous\">\n"
            "</head>\n"
            "<body>\n"
            "<div id=\"swagger-ui\"></div>\n"
            "<script src=\"";
    page += UiBase;
    page += "swagger-ui-bundle.js\" integrity=\"";
    page += ScriptIntegrity;
    // The document's url is relative: from "/app/swaggerui" the browser resolves it to
    // "/app/openapi/swagger.json", so the page needs no base path.
    page += "\" crossorigin=\"anonymous\"></script>\n"
            "<script>\n"
            "window.onload = function () {\n"
            "  window.ui = SwaggerUIBundle({\n"
            "    url: \"openapi/swagger.json\",\n"
            "    dom_id: \"#swagger-ui\",\n"
            "    deepLinking: true,\n"
            "    filter: ";
    // Written as a bare JavaScript word, since a quoted "false" would count as true.
    page += ASettings.ShowFilter ? "true" : "false";
    page += ",\n"
            "    tryItOutEnabled: ";
    page += ASettings.TryItOutEnabled ? "true" : "false";
    page += ",\n"
            "    presets: [SwaggerUIBundle.presets.apis],\n"
            "    layout: \"BaseLayout\"\n"
            "  });\n"
            "};\n"
            "</script>\n"
            "</body>\n"
            "</html>\n";
    return page;
}

} // namespace ow::service
