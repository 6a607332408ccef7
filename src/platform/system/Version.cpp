/*
 * Hands out the version text held by the OW_FILE_VERSION macro.
 */
#include "platform/system/Version.h"

namespace ow {

std::string_view FileVersionText()
{
    return OW_FILE_VERSION;
}

} // namespace ow
