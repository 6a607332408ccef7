/*
 * Authenticates requests by bearer token before the inner stages run. A request leaves
 * ProcessRequest either through Next, with User set if a token was verified, or with a 401 and no
 * call to Next. The predicate given at construction is asked only when no bearer token was sent.
 */
#include "platform/http/stages/BearerTokenMiddleware.h"

#include "platform/crypto/CryptoErrors.h"
#include "platform/system/Exceptions.h"

#include <memory>
#include <optional>

namespace ow::http {

namespace {

constexpr std::string_view Scheme = "Bearer ";

// Called from the initializer list, so an empty secret throws before the verifier is built with
// it.
std::string_view NonEmptySecret(std::string_view ASecret)
{
    if (ASecret.empty())
        throw Exception("The token secret is not specified");
    return ASecret;
}

} // namespace

TBearerTokenMiddleware::TBearerTokenMiddleware(std::string_view ASecret, TNeedsUser ANeedsUser)
    : FVerifier(NonEmptySecret(ASecret)), FNeedsUser(std::move(ANeedsUser))
{
    if (!FNeedsUser)
        throw Exception("The bearer-token stage needs to know which requests need a user");
}

void TBearerTokenMiddleware::ProcessRequest(THttpServerContext& Context, const TNext& Next) const
{
    const THttpRequest& request = Context.Request();
    // Leaves before the header is read, so even a bad token does not stop the request, and a good
    // one sets no User.
    if (request.Method == "OPTIONS") {
        Next(Context);
        return;
    }

    std::string_view authorization = request.Headers.Get("authorization");
    // Another scheme, such as "Basic", counts as no token: the request passes unless it needs a
    // user. A bearer token that fails is refused even where no user is needed.
    if (StartsWithNoCase(authorization, Scheme)) {
        std::optional<boost::json::object> claims;
        try {
            // Only EJwtError becomes a 401; other exceptions travel on to the outer stages.
            claims = FVerifier.Verify(authorization.substr(Scheme.size()));
        } catch (const crypto::EJwtError& error) {
            AnswerUnauthorized(Context, error.what());
            return;
        }
        Context.User = std::make_shared<const boost::json::object>(std::move(*claims));
    } else if (FNeedsUser(request)) {
        AnswerUnauthorized(Context, "Unauthorized");
        return;
    }
    Next(Context);
}

void TBearerTokenMiddleware::AnswerUnauthorized(THttpServerContext& AContext, std::string_view AMessage)
{
    THttpResponse& response = AContext.Response();
    response.SetStatus(401);
    response.Headers.Set("www-authenticate", "Bearer");
    // An answer to HEAD carries no body, so the message is left out.
    response.SetBody(AContext.Request().Method == "HEAD" ? std::string() : std::string(AMessage), "text/plain");
}

} // namespace ow::http
