#pragma once
#include "platform/system/Exceptions.h"

namespace ow::crypto {

// The cryptographic library itself failed (no memory, no random source): not the caller's input.
OW_DECLARE_EXCEPTION(ECryptoError, Exception);
// A token was refused, or cannot be signed as asked. The message is meant for the client.
OW_DECLARE_EXCEPTION(EJwtError, Exception);

} // namespace ow::crypto
