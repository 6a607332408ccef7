/*
 * Ties one host to one route of the process-wide registry. Start registers the prefix and keeps
 * the route, whose presence alone marks the dispatcher active. Stop gives it back, with or without
 * an earlier BeginStop, and also runs on destruction.
 */
#include "platform/http/listener/HttpDispatcher.h"

#include "platform/http/listener/ListenerRegistry.h"

namespace ow::http {

THttpDispatcher::THttpDispatcher() = default;

THttpDispatcher::~THttpDispatcher()
{
    Stop();
}

void THttpDispatcher::Start(const std::string& ABaseUrl, THttpHandler AHandler, THandlerThreads AThreads,
                            unsigned AWorkers, const TTlsFiles& ATls)
{
    if (FRoute)
        throw EHttpListenerError("Cannot listen at \"" + ABaseUrl + "\": the listener is active at \"" + FBaseUrl +
                                 "\" already");
    if (!AHandler)
        throw EHttpListenerError("Cannot listen at \"" + ABaseUrl + "\": no request handler");
    auto registration = TListenerRegistry::Instance().Register(ABaseUrl, std::move(AHandler), AThreads, AWorkers, ATls);
    // Set only once Register has returned: if it throws, the dispatcher stays inactive and Start
    // can be called again.
    FBaseUrl = ABaseUrl;
    FRoute = std::move(registration.Route);
    FPort = registration.Port;
}

void THttpDispatcher::BeginStop()
{
    if (FRoute)
        TListenerRegistry::Instance().BeginStop(FRoute);
}

void THttpDispatcher::CutDrains()
{
    TListenerRegistry::Instance().CutDrains();
}

void THttpDispatcher::Stop()
{
    if (!FRoute)
        return;
    // The members turn inactive before the wait in Unregister, so a repeated Stop returns at once;
    // the local pointer keeps the route alive meanwhile.
    auto route = std::move(FRoute);
    FRoute.reset();
    FPort = 0;
    TListenerRegistry::Instance().Unregister(route);
}

bool THttpDispatcher::Active() const
{
    return FRoute != nullptr;
}

const std::string& THttpDispatcher::BaseUrl() const
{
    return FBaseUrl;
}

std::uint16_t THttpDispatcher::Port() const
{
    return FPort;
}

} // namespace ow::http
