/*
 * Signs and verifies compact JSON Web Tokens, from the published HS256 example to tokens that are
 * broken on purpose. Well-formed tokens come from the signing function; shapes it refuses are put
 * together by hand from the Base64Url and HMAC helpers. Most checks of the verifier reduce its
 * outcome to one string, the refusal message or "accepted", so that a table can list good and bad
 * tokens side by side. The time is passed in where expiry matters, which keeps those results
 * independent of the real clock. A last test shares one verifier between threads.
 */
#include "platform/crypto/Base64Url.h"
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsSigner.h"
#include "platform/crypto/JwsVerifier.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace ow::crypto;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace {

constexpr std::string_view Secret = "token-stage-test-secret-32-bytes";

// Takes fractions so that a test can stand a millisecond before an expiry. The cast drops whatever
// is finer than the clock's own tick.
system_clock::time_point At(double ASeconds)
{
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(ASeconds)));
}

// Builds a token part by part, for shapes that JwsSign refuses to produce.
std::string Forge(std::string_view AHeader, std::string_view APayload, std::string_view AKey = Secret,
                  THmacHash AHash = THmacHash::Sha256)
{
    // The MAC covers the two encoded parts and the dot between them, not the JSON texts, so a flaw
    // in a header or payload still gets a matching signature.
    std::string input = Base64UrlEncode(AHeader) + "." + Base64UrlEncode(APayload);
    return input + "." + Base64UrlEncode(Hmac(AHash, AKey, input));
}

// Only EJwtError is turned into text. An exception of another type leaves this function and fails
// the test that called it.
std::string RefusalOf(const TJwsVerifier& AVerifier, const std::string& AToken, system_clock::time_point ANow)
{
    try {
        AVerifier.Verify(AToken, ANow);
    } catch (const EJwtError& error) {
        EXPECT_STREQ(error.ClassName(), "EJwtError");
        return error.what();
    }
    return "accepted";
}

// RFC 7515 appendix A.1: an HS256 token over texts with CR LF inside, and its key.
const std::string RfcHeader = "{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}";
// The line breaks and spaces belong to the signed bytes. Tidying this text would change the
// payload part and with it the signature, and the expected token would no longer match.
const std::string RfcPayload = "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}";
const std::string RfcToken =
    "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9"
    ".eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ"
    ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
std::string RfcKey()
{
    return *Base64UrlDecode("AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
}

} // namespace

TEST(Jws, Rfc7515ExampleSignsAndVerifies)
{
    EXPECT_EQ(JwsSign(RfcHeader, RfcPayload, RfcKey()), RfcToken);

    TJwsVerifier verifier(RfcKey());
    // One second before "exp", so the token still has to pass.
    auto claims = verifier.Verify(RfcToken, At(1300819379));
    EXPECT_EQ(claims.at("iss").as_string(), "joe");
    EXPECT_TRUE(claims.at("http://example.com/is_root").as_bool());
    // "exp" is the first moment the token is no longer good.
    EXPECT_EQ(RefusalOf(verifier, RfcToken, At(1300819379.999)), "accepted");
    EXPECT_EQ(RefusalOf(verifier, RfcToken, At(1300819380)), "Token expired");
    EXPECT_EQ(RefusalOf(verifier, RfcToken, At(1300819381)), "Token expired");
}

TEST(Jws, ObjectsAreWrittenCompactlyInTheirOrder)
{
    boost::json::object header{{"typ", "JWT"}, {"alg", "HS256"}};
    boost::json::object claims;
    claims["jti"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    claims["iat"] = 1700000000;
    claims["exp"] = 1700086400;
    // Two-byte UTF-8, quotes, a slash and a backslash together try the escaping on the way out and
    // the parsing on the way back.
    claims["user_name"] = "J\xc3\xbcrgen \"JJ\" O'Neil/\\";
    claims["qb_enabled"] = false;

    std::string token = JwsSign(header, claims, Secret);
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    // The header object has the members of the constant in the same order, so its compact text
    // must equal the constant byte for byte.
    EXPECT_EQ(*Base64UrlDecode(token.substr(0, first)), JwtHs256Header);
    EXPECT_EQ(*Base64UrlDecode(token.substr(first + 1, second - first - 1)), boost::json::serialize(claims));
    // The overload for objects and the one for ready texts must give the same token.
    EXPECT_EQ(token, JwsSign(JwtHs256Header, boost::json::serialize(claims), Secret));

    auto back = TJwsVerifier(Secret).Verify(token, At(1700000001));
    // Comparing two JSON objects ignores the order of their members, so this line alone would not
    // notice a reordering; the comparison of the texts does.
    EXPECT_EQ(back, claims);
    EXPECT_EQ(boost::json::serialize(back), boost::json::serialize(claims)); // order kept
}

TEST(Jws, AnyKeyLengthAndEveryHmacSize)
{
    // The lengths sit around the HMAC block sizes: nothing, one byte, exactly the 64-byte block of
    // SHA-256, and more than the 128-byte block of SHA-384 and SHA-512.
    const std::vector<std::string> keys = {"", "k", std::string(64, 'k'), std::string(200, '\xaa')};
    const std::vector<std::string> headers = {R"({"alg":"HS256"})", R"({"alg":"HS384","typ":"JWT"})",
                                              R"({"alg":"HS512"})"};
    for (const auto& key : keys)
        for (const auto& header : headers) {
            SCOPED_TRACE(header + " key length " + std::to_string(key.size()));
            std::string token = JwsSign(header, R"({"sub":"x"})", key);
            // The claims have no "exp", so the moment of the check plays no part.
            EXPECT_EQ(TJwsVerifier(key).Verify(token).at("sub"), "x");
            EXPECT_EQ(JwsVerify(token, key).at("sub"), "x");
            // The added byte must not be zero: HMAC pads short keys with zero bytes, so "k" and
            // "k" plus a zero byte would give the same MAC.
            EXPECT_THROW(TJwsVerifier(key + "!").Verify(token), EJwtError);
        }
}

TEST(Jws, SignRefusesWhatVerifyWouldRefuse)
{
    struct TCase {
        const char* Header;
        const char* Claims;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {R"({"alg":"none"})", "{}", "Unsigned tokens are not accepted"},
        {R"({"alg":"RS256"})", "{}", "Unsupported token algorithm"},
        {R"({"typ":"JWT"})", "{}", "Invalid token header"},
        {"[]", "{}", "Invalid token header"},
        {R"({"alg":"HS256"})", "[1]", "Invalid token payload"},
        {R"({"alg":"HS256"})", "{", "Invalid token payload"},
    };
    // Returns "signed" when nothing is thrown, which equals none of the expected messages and so
    // fails the comparison.
    auto refusal = [](const auto& ASign) -> std::string {
        try {
            ASign();
        } catch (const EJwtError& error) {
            return error.what();
        }
        return "signed";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Header) + " " + c.Claims);
        EXPECT_EQ(refusal([&] { JwsSign(c.Header, c.Claims, Secret); }), c.Message);
        // A header given as an object goes through the same checks.
        boost::system::error_code ec;
        const auto header = boost::json::parse(c.Header, ec);
        // Only rows with a header object and the claims "{}" fit this overload. The "[]" header
        // and the two rows with bad claims are left to the text overload above.
        if (header.is_object() && std::string_view(c.Claims) == "{}") {
            EXPECT_EQ(refusal([&] { JwsSign(header.get_object(), {}, Secret); }), c.Message);
        }
    }
}

// The shapes a client can send; the bearer-token stage's tests cover the everyday refusals.
TEST(Jws, VerifierRefusesEachFlawWithItsOwnMessage)
{
    const auto now = At(1700000000);
    // Valid for 60 more seconds at the fixed time above. Several rows below are cut or altered
    // copies of this token.
    const std::string good = Forge(R"({"alg":"HS256"})", R"({"sub":"x","exp":1700000060})");
    const std::string goodSignature = good.substr(good.rfind('.') + 1);
    // The signature's last character carries 4 unused bits; a neighbour spelling the same bytes
    // with a stray bit must not pass.
    std::string strayBit = good;
    // A 32-byte signature ends in one of sixteen characters, such as A, Y, w or 8, and the next
    // character code is in the alphabet too (8 becomes 9). The altered token therefore still
    // consists of allowed characters.
    strayBit.back() = static_cast<char>(strayBit.back() + 1);

    struct TCase {
        const char* Name;
        std::string Token;
        const char* Message;
    };
    // Rows about claims carry a correct signature, so that the refusal can only come from the
    // claims and not from the signature.
    const std::vector<TCase> cases = {
        {"good", good, "accepted"},
        {"empty", "", "Invalid token format"},
        {"five parts (JWE)", good + ".a.b", "Invalid token format"},
        {"base64 padding", good + "=", "Invalid token format"},
        {"stray bit in signature", strayBit, "Invalid token format"},
        {"header not base64", "e+J." + good.substr(good.find('.') + 1), "Invalid token format"},
        {"header not JSON", Forge("{alg:HS256}", "{}"), "Invalid token header"},
        {"alg not text", Forge(R"({"alg":256})", "{}"), "Invalid token header"},
        {"critical extension", Forge(R"({"alg":"HS256","crit":["b64"],"b64":false})", "{}"), "Invalid token header"},
        {"alg none, no signature", Base64UrlEncode(R"({"alg":"none"})") + "." + Base64UrlEncode("{}") + ".",
         "Unsigned tokens are not accepted"},
        {"alg none, signature kept", Forge(R"({"alg":"none"})", "{}"), "Unsigned tokens are not accepted"},
        {"HS256 without signature", good.substr(0, good.rfind('.') + 1), "Unsigned tokens are not accepted"},
        {"alg HS256 in other case", Forge(R"({"alg":"hs256"})", "{}"), "Unsupported token algorithm"},
        {"asymmetric alg", Forge(R"({"alg":"RS256"})", "{}"), "Unsupported token algorithm"},
        {"HS256 signature under an HS512 header",
         Base64UrlEncode(R"({"alg":"HS512"})") + good.substr(good.find('.'), good.rfind('.') - good.find('.')) +
             "." + goodSignature,
         "Invalid token signature"},
        {"HS512 signature cut to HS256 length",
         [] {
             // A genuine 64-byte signature is shortened to its first 32 bytes. They are all
             // correct, yet a matching beginning must not count as a match.
             std::string t = Forge(R"({"alg":"HS512"})", "{}", Secret, THmacHash::Sha512);
             std::string sig = *Base64UrlDecode(t.substr(t.rfind('.') + 1));
             return t.substr(0, t.rfind('.') + 1) + Base64UrlEncode(sig.substr(0, 32));
         }(),
         "Invalid token signature"},
        {"payload not base64", [] {
             std::string input = Base64UrlEncode(R"({"alg":"HS256"})") + ".e30=";
             // Signed over the padded payload text as it stands, so the signature fits and only
             // the encoding of the payload is at fault.
             return input + "." + Base64UrlEncode(HmacSha256(Secret, input));
         }(), "Invalid token format"},
        {"payload a string", Forge(R"({"alg":"HS256"})", R"("x")"), "Invalid token payload"},
        {"payload not UTF-8", Forge(R"({"alg":"HS256"})", "{\"sub\":\"\xff\"}"), "Invalid token payload"},
        {"payload too deep", Forge(R"({"alg":"HS256"})", std::string(40, '[') + std::string(40, ']')),
         "Invalid token payload"},
        {"exp a text", Forge(R"({"alg":"HS256"})", R"({"exp":"1700000060"})"), "Invalid token expiry"},
        {"exp null", Forge(R"({"alg":"HS256"})", R"({"exp":null})"), "Invalid token expiry"},
        {"exp now", Forge(R"({"alg":"HS256"})", R"({"exp":1700000000})"), "Token expired"},
        {"exp fraction ahead", Forge(R"({"alg":"HS256"})", R"({"exp":1700000000.5})"), "accepted"},
        {"exp negative", Forge(R"({"alg":"HS256"})", R"({"exp":-1})"), "Token expired"},
        {"exp beyond int64", Forge(R"({"alg":"HS256"})", R"({"exp":18446744073709551615})"), "accepted"},
        {"iat and nbf ahead are not checked", Forge(R"({"alg":"HS256"})", R"({"iat":1800000000,"nbf":1800000000})"),
         "accepted"},
    };
    TJwsVerifier verifier(Secret);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RefusalOf(verifier, c.Token, now), c.Message);
    }
}

TEST(Jws, OneVerifierServesManyThreads)
{
    TJwsVerifier verifier(Secret);
    const std::string good = JwsSign(JwtHs256Header, R"({"sub":"x"})", Secret);
    // Well formed but signed with another key, so it can only fail on the signature.
    const std::string bad = JwsSign(JwtHs256Header, R"({"sub":"x"})", "other");
    // The threads count their failures here and the main thread checks the sum once at the end.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Good and bad tokens alternate, so a refusal that left shared state behind would
            // upset the next good check, in this thread or another.
            for (int i = 0; i < 300; ++i) {
                try {
                    if (verifier.Verify(good).at("sub") != "x")
                        ++failures;
                } catch (...) {
                    ++failures;
                }
                try {
                    verifier.Verify(bad);
                    // Reached only when the bad token was accepted. EJwtError is the expected
                    // outcome and is dropped; another type would leave the thread function and end
                    // the process.
                    ++failures;
                } catch (const EJwtError&) {
                }
            }
        });
    // The threads use the verifier, the tokens and the counter by reference, so they must finish
    // before the count is read and those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}
