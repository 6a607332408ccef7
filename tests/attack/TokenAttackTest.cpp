// Tokens that must not open the task API: each is refused with 401 before the operation runs,
// which the row the request would save shows.
#include "AttackProgram.h"

#include "platform/crypto/Base64Url.h"
#include "platform/crypto/Hmac.h"

#include "HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace ow::test;
using ow::crypto::Base64UrlEncode;
using ow::crypto::THmacHash;

namespace {

// Whole seconds since the Unix epoch, the unit of the JWT "exp" claim, so the cases can write an
// expiry as Now() plus or minus seconds.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Joins the text without JSON escaping, so AUser must hold no quote or backslash. Claims(1000)
// gives {"user_name":"jane","exp":1000}, with the expiry as a number.
std::string Claims(std::int64_t AExp, const std::string& AUser = "jane")
{
    return "{\"user_name\":\"" + AUser + "\",\"exp\":" + std::to_string(AExp) + "}";
}

// Encodes the bytes as they come and parses nothing, so a header with a repeated or absent "alg"
// goes into the token exactly as written.
std::string Part(std::string_view AJson)
{
    return Base64UrlEncode(AJson);
}

// header.payload.signature with the HMAC of AHash under AKey.
std::string Signed(std::string_view AHeader, std::string_view AClaims, std::string_view AKey,
                   THmacHash AHash = THmacHash::Sha256)
{
    // The MAC covers the encoded parts and the dot between them, as JWS defines it. Another
    // spelling of either part therefore no longer fits the signature, even if it decodes to the
    // same JSON.
    const std::string input = Part(AHeader) + "." + Part(AClaims);
    // AHash alone picks the digest; the "alg" in AHeader is not read. That lets a case claim RS256
    // while it carries an HMAC.
    return input + "." + Base64UrlEncode(ow::crypto::Hmac(AHash, AKey, input));
}

// The two base64 alphabets differ just in these characters: "a-b_c" becomes "a+b/c". A text with
// neither comes back equal, which the search loop in the test uses as its condition.
std::string ToStandardAlphabet(std::string AText)
{
    for (char& c : AText)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    return AText;
}

class TokenAttackTest : public TAttackTest {
protected:
    // AAuthorization is the whole header value, scheme included. ANotes goes into the JSON
    // unescaped, so it must hold no quote or backslash. Callers pass a different note per call,
    // and so the stored row tells which call wrote it last.
    THttpReply Save(const std::string& AAuthorization, const std::string& ANotes)
    {
        THttpCall call;
        call.Method = "POST";
        call.Url = Server->Url() + "api/ApiService/SaveTaskRow";
        call.Headers = {"Content-Type: application/json", "Authorization: " + AAuthorization};
        call.Body = "{\"taskItemId\": \"I1\", \"taskId\": \"T1\", \"projectId\": \"P1\", \"notes\": \"" + ANotes + "\"}";
        return Send(call);
    }
};

TEST_F(TokenAttackTest, EveryForgedOrBrokenTokenIsRefusedAndRunsNothing)
{
    const std::string secret(TAttackProgram::Secret);
    const std::string wrongKey = "a key that is not the server's secret";
    // An hour ahead, so that a case which is not about the expiry has to be refused for its own
    // defect.
    const std::int64_t later = Now() + 3600;
    const std::string hs256 = R"({"typ":"JWT","alg":"HS256"})";
    const std::string valid = Signed(hs256, Claims(later), secret);
    // Signed with the real key but for another user. Its signature is genuine, yet belongs to
    // another payload, as the spliced case needs.
    const std::string other = Signed(hs256, Claims(later, "root"), secret);
    // Base64url text has no dot, so the first and the last dot enclose the payload. With dots at 3
    // and 8 the payload is substr(4, 4).
    const auto dot1 = valid.find('.');
    const auto dot2 = valid.rfind('.');
    const std::string header = valid.substr(0, dot1);
    const std::string payload = valid.substr(dot1 + 1, dot2 - dot1 - 1);
    const std::string signature = valid.substr(dot2 + 1);
    // A token whose signature has a character that the standard alphabet spells otherwise.
    std::string spelled;
    // The empty start value forces a first pass, and n changes the payload and with it the
    // signature. The whole token is compared, yet just the signature can differ: ASCII text yields
    // '-' or '_' only from '>', '~', '?' or DEL, and neither JSON part has one. Roughly a quarter
    // of the signatures have neither character, so a few passes do.
    for (int n = 0; spelled.empty() || ToStandardAlphabet(spelled) == spelled; ++n)
        spelled = Signed(hs256, "{\"user_name\":\"jane\",\"n\":" + std::to_string(n) + ",\"exp\":" +
                                    std::to_string(later) + "}", secret);

    // The key is right, so the row changes: what the table refuses is the token, not the call.
    ASSERT_EQ(Save("Bearer " + valid, "saved by a valid token").Status, 200);
    // Fatal on purpose: this note is the baseline that the check after the table compares with.
    ASSERT_EQ(Server->Notes(), "saved by a valid token");

    // Token is what follows "Bearer ". Cases signed with the real secret carry a correct HMAC, so
    // their refusal has to come from the header or the claims. The spliced, cut and re-spelled
    // ones start from the valid token and change one thing, so that nothing else can explain the
    // 401.
    const struct {
        const char* Name;
        std::string Token;
    } cases[] = {
        {"alg none, no signature", Part(R"({"alg":"none","typ":"JWT"})") + "." + payload + "."},
        {"alg None, no signature", Part(R"({"alg":"None"})") + "." + payload + "."},
        {"alg NONE, HMAC of the secret", Signed(R"({"alg":"NONE"})", Claims(later), secret)},
        {"alg none, HMAC of the secret", Signed(R"({"alg":"none"})", Claims(later), secret)},
        {"no alg, HMAC of the secret", Signed(R"({"typ":"JWT"})", Claims(later), secret)},
        {"alg twice, none last", Part(R"({"alg":"HS256","alg":"none"})") + "." + payload + "."},
        {"HS256 with the wrong key", Signed(hs256, Claims(later), wrongKey)},
        {"HS384 with the wrong key", Signed(R"({"alg":"HS384"})", Claims(later), wrongKey, THmacHash::Sha384)},
        {"HS512 with the wrong key", Signed(R"({"alg":"HS512"})", Claims(later), wrongKey, THmacHash::Sha512)},
        {"HS512 with an empty key", Signed(R"({"alg":"HS512"})", Claims(later), "", THmacHash::Sha512)},
        {"RS256 over an HMAC of the secret", Signed(R"({"alg":"RS256"})", Claims(later), secret)},
        {"ES256 over an HMAC of the secret", Signed(R"({"alg":"ES256"})", Claims(later), secret)},
        {"PS512 over an HMAC of the secret", Signed(R"({"alg":"PS512"})", Claims(later), secret, THmacHash::Sha512)},
        {"kid of an empty file, empty key", Signed(R"({"alg":"HS256","kid":"../../../../../../dev/null"})", Claims(later), "")},
        {"kid as SQL, the key it selects", Signed(R"({"alg":"HS256","kid":"x' UNION SELECT 'k"})", Claims(later), "k")},
        {"jku of the attacker's keys", Signed(R"({"alg":"HS256","jku":"http://127.0.0.1:1/jwks.json"})", Claims(later), wrongKey)},
        {"jwk of the attacker's key", Signed(R"({"alg":"HS256","jwk":{"kty":"oct","k":")" + Part(wrongKey) + "\"}}",
                                             Claims(later), wrongKey)},
        {"crit, HMAC of the secret", Signed(R"({"alg":"HS256","crit":["exp"]})", Claims(later), secret)},
        {"crit with b64 false", Signed(R"({"alg":"HS256","b64":false,"crit":["b64"]})", Claims(later), secret)},
        {"tampered payload", header + "." + Part(Claims(later, "root")) + "." + signature},
        {"tampered expiry", header + "." + Part(Claims(later + 86400)) + "." + signature},
        {"tampered header", Part(R"({"typ":"JWT","alg":"HS256","x":1})") + "." + payload + "." + signature},
        {"header of HS512, same signature", Part(R"({"typ":"JWT","alg":"HS512"})") + "." + payload + "." + signature},
        {"signature of the other token", header + "." + payload + "." + other.substr(other.rfind('.') + 1)},
        {"truncated signature", valid.substr(0, valid.size() - 1)},
        {"signature cut by half", valid.substr(0, dot2 + 1 + signature.size() / 2)},
        {"empty signature", valid.substr(0, dot2 + 1)},
        {"no signature part", valid.substr(0, dot2)},
        {"header alone", header},
        {"empty token", ""},
        {"padded signature", valid + "="},
        {"padded payload", header + "." + payload + "==" + "." + signature},
        {"signature in the standard alphabet", spelled.substr(0, spelled.rfind('.') + 1) +
                                                   ToStandardAlphabet(spelled.substr(spelled.rfind('.') + 1))},
        {"space before the signature", header + "." + payload + ". " + signature},
        {"space inside the payload", header + "." + payload.substr(0, 4) + " " + payload.substr(4) + "." + signature},
        {"tab inside the signature", header + "." + payload + "." + signature.substr(0, 5) + "\t" + signature.substr(5)},
        {"a second word after the token", valid + " " + valid},
        {"expired by one second", Signed(hs256, Claims(Now() - 1), secret)},
        {"expiry as text", Signed(hs256, R"({"user_name":"jane","exp":"99999999999"})", secret)},
        {"expiry null", Signed(hs256, R"({"user_name":"jane","exp":null})", secret)},
        {"payload an array", Signed(hs256, "[1]", secret)},
        {"extra dot at the end", valid + "."},
        {"extra dot at the start", "." + valid},
        {"two dots between parts", header + ".." + payload + "." + signature},
        {"a fourth part", valid + "." + signature},
    };
    TAttackTable table("tokens");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The counter gives the cases distinct notes, "saved by case 1" and so on, so a stored
        // note points to the request that wrote it.
        const std::string notes = "saved by case " + std::to_string(++n);
        const auto reply = Save("Bearer " + c.Token, notes);
        const std::string stored = Server->Notes();
        EXPECT_EQ(reply.Status, 401);
        EXPECT_EQ(reply.Header("www-authenticate"), "Bearer");
        // The flag is true for a wrong status and also when the row holds this case's note, which
        // would mean a 401 sent after the operation had run.
        table.Add(c.Name, reply.Status != 401 || stored == notes,
                  "status " + std::to_string(reply.Status) + ", row notes \"" + stored + "\"");
    }
    table.Report();
    // The expectations in the loop look at the reply alone. This one fails if a case changed the
    // row although it was answered with 401; no case writes the first note back, so one look at
    // the end is enough.
    EXPECT_EQ(Server->Notes(), "saved by a valid token");
}

} // namespace
