#pragma once
// Certificates made for one test: a self-signed one for "localhost" and 127.0.0.1, with its key,
// as PEM texts, so that no test depends on files of the machine or on a command line tool.
#include <string>

namespace ow::test {

struct TTlsPem {
    std::string Certificate;
    std::string Key;
    std::string EncryptedKey;  // the same key, protected by the passphrase "secret"
};

// A fresh EC P-256 key and a certificate for it, valid from an hour ago for a month.
TTlsPem MakeSelfSignedPem();

} // namespace ow::test
