/*
 * Maps a file name to a media type by cutting out its extension and scanning a constant table from
 * the top, with one generic type as the answer when nothing matches. The returned views point at
 * string literals, so they outlive the name passed in.
 */
#include "platform/http/static/MimeTypes.h"

#include "platform/http/HttpHeaders.h"

#include <array>
#include <utility>

namespace ow::http {

namespace {
// The customary table of web servers, trimmed to what a browser client is made of.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> MediaTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"md", "text/markdown"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"woff", "application/font-woff"},
    {"woff2", "application/font-woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"manifest", "text/cache-manifest"},
    {"appcache", "text/cache-manifest"},
    {"xhtml", "application/xhtml+xml"},
    {"rss", "application/rss+xml"},
    {"atom", "application/atom+xml"},
    {"rtf", "application/rtf"},
    {"swf", "application/x-shockwave-flash"},
}};
} // namespace

std::string_view MediaTypeForFileName(std::string_view AFileName) noexcept
{
    auto slash = AFileName.find_last_of('/');
    // Without this cut a dot in a folder name would count: "v1.2/readme" would give the extension
    // "2/readme".
    if (slash != std::string_view::npos)
        AFileName.remove_prefix(slash + 1);
    auto dot = AFileName.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    // Only the text after the last dot counts: "app.min.js" gives "js", and "name." gives an empty
    // extension.
    auto extension = AFileName.substr(dot + 1);
    // The array size must equal the number of rows: a spare element would be a pair of empty
    // views, which the empty extension of "name." would match.
    for (const auto& [known, mediaType] : MediaTypes)
        if (EqualsNoCase(known, extension))
            return mediaType;
    return "application/octet-stream";
}

} // namespace ow::http
