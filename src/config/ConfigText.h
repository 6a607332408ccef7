#pragma once
#include "platform/system/Exceptions.h"

#include <string>

namespace ow::config {

OW_DECLARE_EXCEPTION(EConfigError, Exception);

// The whole file's bytes; fails with EConfigError naming the file when it cannot be read.
std::string ReadConfigFile(const std::string& AFileName);
// UTF-8 text from the file's bytes, by their byte-order mark (DecodeBomText). Fails on an empty text.
std::string DecodeConfigText(const std::string& ABytes);

} // namespace ow::config
