// Token verification runs on every API request; signing once per login.
#include "platform/crypto/CryptoErrors.h"
#include "platform/crypto/Guid.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/JwsSigner.h"
#include "platform/crypto/JwsVerifier.h"

#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include <chrono>
#include <string>

using namespace ow::crypto;

namespace {

// Measures what it costs to verify and to sign an HS256 login token, and beneath both the HMAC
// alone. LoginClaims supplies the claims. The two verify benchmarks sign their token before the
// loop, so just Verify is timed, while the signing benchmark times NewGuid and JwsSign together.
// The last two hash the same 400-byte input with the raw secret and with a key object kept between
// calls.
constexpr std::string_view Secret = "token-stage-test-secret-32-bytes";

// The claims of a login token, members in their order.
boost::json::object LoginClaims()
{
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    boost::json::object claims;
    claims["jti"] = NewGuid();
    claims["iat"] = now;
    claims["exp"] = now + 86400;
    claims["user_name"] = "jsmith";
    claims["user_fullname"] = "John Smith";
    claims["user_id"] = "1042";
    claims["user_perspective_id"] = "3";
    claims["user_status"] = "ACTIVE";
    claims["user_email"] = "john.smith@example.com";
    claims["user_qb_id"] = "80000012-1234567890";
    claims["user_access_type"] = "ADMIN";
    claims["qb_enabled"] = true;
    return claims;
}

const boost::json::object Header{{"typ", "JWT"}, {"alg", "HS256"}};

void BM_VerifyLoginToken(benchmark::State& state)
{
    TJwsVerifier verifier(Secret);
    std::string token = JwsSign(Header, LoginClaims(), Secret);
    for (auto _ : state)
        benchmark::DoNotOptimize(verifier.Verify(token));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(token.size()) + "-byte token");
}
// Runs with 1, 2, 4 and 8 threads. Each thread enters the function itself and so has its own
// verifier and token; wall-clock time lets items per second show how throughput grows with the
// threads.
BENCHMARK(BM_VerifyLoginToken)->ThreadRange(1, 8)->UseRealTime();

void BM_VerifyForgedToken(benchmark::State& state)
{
    TJwsVerifier verifier(Secret);
    std::string token = JwsSign(Header, LoginClaims(), "not the secret");
    for (auto _ : state) {
        // The catch sits inside the iteration, so throwing and unwinding count towards the time of
        // a refusal and the loop goes on.
        try {
            verifier.Verify(token);
        } catch (const EJwtError&) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyForgedToken);

// What a login pays: new token id, claims written, one-off HMAC.
void BM_SignLoginToken(benchmark::State& state)
{
    auto claims = LoginClaims();
    for (auto _ : state) {
        // Replaces this one member; iat and exp keep their values from before the loop, so reading
        // the clock is not timed.
        claims["jti"] = NewGuid();
        benchmark::DoNotOptimize(JwsSign(Header, claims, Secret));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignLoginToken);

// The two ways to compute the HMAC of a token-sized input: why the verifier keeps its key.
void BM_HmacOneOff(benchmark::State& state)
{
    std::string input(400, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(HmacSha256(Secret, input));
}
BENCHMARK(BM_HmacOneOff);

void BM_HmacPreparedKey(benchmark::State& state)
{
    // Built before the loop, so preparing the key stays out of the measured time.
    THmacKey key(THmacHash::Sha256, Secret);
    std::string input(400, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(key.Compute(input));
}
BENCHMARK(BM_HmacPreparedKey)->ThreadRange(1, 8)->UseRealTime();

} // namespace
