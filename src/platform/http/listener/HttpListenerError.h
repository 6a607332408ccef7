#pragma once
#include "platform/system/Exceptions.h"

namespace ow::http {

// A URL prefix that cannot be registered: malformed url, unsupported scheme, prefix already
// registered, port taken or not permitted. The message names the url and the system error.
OW_DECLARE_EXCEPTION(EHttpListenerError, Exception);

} // namespace ow::http
