#pragma once
#include "platform/system/Exceptions.h"

#include <string>

namespace ow::config {

OW_DECLARE_EXCEPTION(EConfigError, Exception);

// The whole file's bytes; fails with EConfigError naming the file when it cannot be read.
std::string ReadConfigFile(const std::string& AFileName);
// UTF-8 text from the file's bytes: a byte-order mark picks UTF-8, UTF-16 LE or UTF-16 BE (and is
// dropped); without one the bytes are taken as UTF-8. Fails on an empty text.
std::string DecodeConfigText(const std::string& ABytes);

} // namespace ow::config
