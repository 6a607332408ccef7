/*
 * Derives from the configuration what the hosts pass to their listeners: base URLs and TLS file
 * paths.
 */
#include "hosting/HostUrl.h"

#include "config/ServerConfig.h"
#include "platform/system/ExecutablePath.h"

namespace ow::hosting {

std::string ServerBaseUrl(const std::string& ABaseUrl, std::string_view ASegment)
{
    std::string url = ABaseUrl;
    if (!url.ends_with('/'))
        url += '/';
    url += ASegment;
    return url;
}

http::TTlsFiles ConfiguredTlsFiles()
{
    if (!config::serverConfig)
        return {};
    return {config::ExeRelativePath(config::serverConfig->tlsCertificateFile(), ExeFolder()),
            config::ExeRelativePath(config::serverConfig->tlsPrivateKeyFile(), ExeFolder())};
}

} // namespace ow::hosting
