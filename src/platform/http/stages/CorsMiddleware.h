#pragma once
#include "platform/http/HttpMiddleware.h"

namespace ow::http {

// Cross-origin stage with open defaults: any origin, the preflight's method and headers echoed,
// no max-age. A preflight (OPTIONS) is answered here and goes no further, so it never needs a
// token or reaches a service.
class TCorsMiddleware : public THttpServerMiddleware {
public:
    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;
};

} // namespace ow::http
