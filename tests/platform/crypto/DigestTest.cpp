/*
 * Checks HMAC and SHA-512 results against fixed known answers. One table of keys, messages and
 * expected MACs feeds both HMAC tests: the first goes through the one-shot functions, the second
 * through a key object that is used several times, so both ways must reach the same strings. MACs
 * come back as raw bytes and are written out as lower-case hex before the comparison, while the
 * SHA-512 function returns upper-case hex itself.
 */
#include "platform/crypto/Hmac.h"
#include "platform/crypto/Sha512.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ow::crypto;

namespace {

std::string Hex(const std::string& ABytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a plain char may be signed, and then a byte such as 0xb0 would be
    // negative and index outside the digit table. Here it gives 11 and 0, so "b0".
    for (unsigned char c : ABytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

struct THmacVector {
    const char* Name;
    THmacHash Hash;
    std::string Key;
    std::string Data;
    const char* Mac;
};

// RFC 4231 test cases 1 to 4, 6 and 7 (case 5 is about truncation, which we never do).
const std::vector<THmacVector>& HmacVectors()
{
    // 131 bytes is longer than the 64-byte block of SHA-256, so HMAC has to hash this key before
    // using it.
    static const std::string kLongKey(131, '\xaa');
    // Built on the first call and shared by reference afterwards. Keep the row order, because a
    // test below picks row "2" by its index.
    static const std::vector<THmacVector> vectors = {
        {"1", THmacHash::Sha256, std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", THmacHash::Sha256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", THmacHash::Sha256, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", THmacHash::Sha256,
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", THmacHash::Sha256, kLongKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", THmacHash::Sha256, kLongKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"1/512", THmacHash::Sha512, std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"2/384", THmacHash::Sha384, "Jefe", "what do ya want for nothing?",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
         "8e2240ca5e69e2c78b3239ecfab21649"},
        {"2/512", THmacHash::Sha512, "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        // Not in the RFC: the empty key, which OpenSSL would otherwise read as "no key".
        {"empty key", THmacHash::Sha256, "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    return vectors;
}

} // namespace

TEST(Hmac, Rfc4231Vectors)
{
    for (const auto& v : HmacVectors()) {
        SCOPED_TRACE(v.Name);
        EXPECT_EQ(Hex(Hmac(v.Hash, v.Key, v.Data)), v.Mac);
        // Two hex digits stand for one byte: 32 bytes for Sha256 make 64 characters, 48 for Sha384
        // make 96.
        EXPECT_EQ(HmacSize(v.Hash) * 2, std::string(v.Mac).size());
    }
    // Index 1 is the row named "2", which has this same key and text.
    EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")), HmacVectors()[1].Mac);
}

TEST(Hmac, PreparedKeyGivesTheSameAnswerOnEveryReuse)
{
    for (const auto& v : HmacVectors()) {
        SCOPED_TRACE(v.Name);
        THmacKey key(v.Hash, v.Key);
        // The second and third calls run on a recycled context, restarted without the key.
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(Hex(key.Compute(v.Data)), v.Mac) << "round " << round;
        // A fourth use with one more byte of data has to differ, which a result merely remembered
        // from the earlier rounds would not.
        EXPECT_NE(Hex(key.Compute(v.Data + "x")), v.Mac);
    }
}

TEST(Sha512, UpperCaseHexOfTheBytes)
{
    struct TCase {
        std::string Text;
        const char* Digest;
    };
    const std::vector<TCase> cases = {
        {"", "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
             "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"},
        {"abc", "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
                "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
        // A user's NAME followed by the password, as the login digest is formed; UTF-8 as is.
        {"M\xc3\xbcllerSecret!", "6C1CF11D98BE246766DF85BD6DE23DFD34B45878949F7A5C5EAC4C66943D153E"
                                 "5BB99D1E564128BE28F09506FE496A624FD3C3B04CFDBD0CA6214F96C175FC79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The comparison is case-sensitive, so lower-case digits would fail as well.
        EXPECT_EQ(Sha512Hex(c.Text), c.Digest);
    }
}
