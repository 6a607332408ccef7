#pragma once
#include "platform/crypto/JwsVerifier.h"
#include "platform/http/HttpMiddleware.h"

#include <functional>
#include <string_view>

namespace ow::http {

// Checks "authorization: Bearer <token>" and makes a valid token's claims the request's User.
// Refused tokens, and anonymous requests that need a user, are answered 401 here and go no
// further; OPTIONS always passes, so that cross-origin preflights never need a token.
class TBearerTokenMiddleware : public THttpServerMiddleware {
public:
    using TNeedsUser = std::function<bool(const THttpRequest&)>;

    // ASecret: the HMAC key (UTF-8 bytes), taken once; later changes to its source are not seen.
    // Throws when the secret is empty (anyone could sign with it) or ANeedsUser is missing.
    TBearerTokenMiddleware(std::string_view ASecret, TNeedsUser ANeedsUser);

    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;

private:
    static void AnswerUnauthorized(THttpServerContext& AContext, std::string_view AMessage);

    crypto::TJwsVerifier FVerifier;
    TNeedsUser FNeedsUser;
};

} // namespace ow::http
