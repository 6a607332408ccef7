#pragma once
// A request passes a host's stages like the layers of an onion: the first stage sees the request
// first and the finished response last. A stage either answers and returns, or calls Next, which
// runs the remaining stages and the handler and returns when the response is complete.
#include "platform/http/HttpContext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ow::http {

using THttpHandler = std::function<void(THttpServerContext&)>;
using TNext = std::function<void(THttpServerContext&)>;

class IHttpServerMiddleware {
public:
    virtual ~IHttpServerMiddleware() = default;
    // const: one instance serves every request of its host at once.
    virtual void ProcessRequest(THttpServerContext& Context, const TNext& Next) const = 0;
};

// Base of the program's own stages; by default passes the request on.
class THttpServerMiddleware : public IHttpServerMiddleware {
public:
    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;
};

// A stage whose instance the program supplies: the creation handler runs once, when the chain is
// assembled.
class TGenericMiddleware {
public:
    using TCreate = std::function<std::shared_ptr<IHttpServerMiddleware>()>;
    explicit TGenericMiddleware(TCreate AOnCreate) : FOnCreate(std::move(AOnCreate)) {}
    std::shared_ptr<IHttpServerMiddleware> Create() const;

private:
    TCreate FOnCreate;
};

// The stages of one host in order, ending in its handler.
class THttpMiddlewareChain {
public:
    // Fails when a stage or the handler is missing: a host never runs with a hole in its chain.
    THttpMiddlewareChain(std::vector<std::shared_ptr<IHttpServerMiddleware>> AStages, THttpHandler AHandler);
    void Handle(THttpServerContext& AContext) const;

private:
    void Run(std::size_t AIndex, THttpServerContext& AContext) const;

    std::vector<std::shared_ptr<IHttpServerMiddleware>> FStages;
    THttpHandler FHandler;
};

} // namespace ow::http
