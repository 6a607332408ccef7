#pragma once
#include "platform/http/listener/ListenerSettings.h"

#include <string>
#include <string_view>

namespace ow::hosting {

// A server's base URL below the configured url: "/" appended when missing, then the segment.
std::string ServerBaseUrl(const std::string& ABaseUrl, std::string_view ASegment);

// The certificate and key files that the configuration names, as the listener opens them
// (relative to the executable's folder); none before the configuration exists.
http::TTlsFiles ConfiguredTlsFiles();

} // namespace ow::hosting
