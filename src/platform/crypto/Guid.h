#pragma once
#include <string>

namespace ow::crypto {

// A random (version 4, RFC 4122) GUID as 36 lower-case characters in 8-4-4-4-12 groups, without
// braces, e.g. "3f2b8c1e-9a4d-4e7f-b1c2-0d9e8f7a6b5c". Drawn from the crypto library's random
// generator, so token ids cannot be predicted.
std::string NewGuid();

} // namespace ow::crypto
