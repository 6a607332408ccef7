#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ow::http {

// What a listener registers for a base URL. The host is kept for messages only: a listener
// accepts its port and path on every local address.
struct TUrlPrefix {
    std::string Scheme;   // lower case: "http" or "https"
    std::string Host;
    std::uint16_t Port = 0;
    std::string Path;     // decoded, without trailing "/"; empty for the root
};

// Throws EHttpListenerError naming AUrl when it is not "http[s]://host[:port][/path][/]".
TUrlPrefix ParseUrlPrefix(const std::string& AUrl);

// Whether APath lies at or below APrefix, whole segments compared without regard to case:
// "/a/b" takes "/A/b", "/a/b/" and "/a/b/c", not "/a/bc".
bool PathHasPrefix(std::string_view APath, std::string_view APrefix) noexcept;

} // namespace ow::http
