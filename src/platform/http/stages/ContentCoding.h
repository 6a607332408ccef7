#pragma once
#include <string_view>

namespace ow::http {

enum class TContentCoding { Identity, Gzip, Deflate };

// The token for "content-encoding": "gzip", "deflate"; empty for identity.
std::string_view ContentCodingName(TContentCoding ACoding) noexcept;

// The coding to answer a request's "accept-encoding" with: the supported one (gzip, deflate) of
// the highest weight, the first listed on a tie; "*" stands for those not listed. Identity when
// the header is empty, accepts neither with a weight above 0, or weighs "identity" higher.
TContentCoding ChooseContentCoding(std::string_view AAcceptEncoding) noexcept;

// Whether a response of this Content-Type is worth compressing: "text/...", "...+json",
// "...+xml", and the JavaScript, JSON, XML and WebAssembly types; parameters are ignored.
bool IsCompressibleMediaType(std::string_view AContentType) noexcept;

} // namespace ow::http
