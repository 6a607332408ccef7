/*
 * Runs a request through an ordered list of stages and then the handler. Each stage receives a
 * continuation that starts the one after it, so the calls nest and unwind in reverse order, and a
 * stage that does not call it ends the pass there.
 */
#include "platform/http/HttpMiddleware.h"

#include "platform/system/Exceptions.h"

namespace ow::http {

void THttpServerMiddleware::ProcessRequest(THttpServerContext& Context, const TNext& Next) const
{
    Next(Context);
}

std::shared_ptr<IHttpServerMiddleware> TGenericMiddleware::Create() const
{
    auto stage = FOnCreate ? FOnCreate() : nullptr;
    if (!stage)
        throw Exception("The generic middleware's creation handler supplied no middleware");
    return stage;
}

THttpMiddlewareChain::THttpMiddlewareChain(std::vector<std::shared_ptr<IHttpServerMiddleware>> AStages,
                                           THttpHandler AHandler)
    : FStages(std::move(AStages)), FHandler(std::move(AHandler))
{
    for (const auto& stage : FStages)
        if (!stage)
            throw Exception("A middleware of the chain is missing");
    if (!FHandler)
        throw Exception("The middleware chain has no handler");
}

void THttpMiddlewareChain::Handle(THttpServerContext& AContext) const
{
    Run(0, AContext);
}

void THttpMiddlewareChain::Run(std::size_t AIndex, THttpServerContext& AContext) const
{
    if (AIndex == FStages.size()) {
        FHandler(AContext);
        return;
    }
    // The index is captured by value and the chain holds no per-request state. With two stages the
    // calls are Run(0), Run(1) and Run(2), the last of which calls the handler.
    FStages[AIndex]->ProcessRequest(AContext, [this, AIndex](THttpServerContext& context) {
        Run(AIndex + 1, context);
    });
}

} // namespace ow::http
