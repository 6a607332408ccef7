#include "hosting/HostUrl.h"

namespace ow::hosting {

std::string ServerBaseUrl(const std::string& ABaseUrl, std::string_view ASegment)
{
    std::string url = ABaseUrl;
    if (!url.ends_with('/'))
        url += '/';
    url += ASegment;
    return url;
}

} // namespace ow::hosting
