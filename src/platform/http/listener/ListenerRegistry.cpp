#include "platform/http/listener/ListenerRegistry.h"

#include "platform/http/listener/ConnectionBudget.h"
#include "platform/http/listener/HttpAcceptor.h"
#include "platform/http/listener/HttpListenerError.h"
#include "platform/http/listener/ListenerSettings.h"
#include "platform/http/listener/TlsContext.h"
#include "platform/http/listener/UrlPrefix.h"
#include "platform/http/listener/WorkerPool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

namespace ow::http {

namespace {
thread_local bool inIoThread = false;

bool InListenerThread() noexcept
{
    return inIoThread || TWorkerPool::InWorker();
}
} // namespace

TListenerRegistry& TListenerRegistry::Instance()
{
    // Never destroyed: a dispatcher in a static object may stop after every other static is
    // gone. The threads are ended at exit instead, before the statics are destroyed.
    static TListenerRegistry* registry = [] {
        auto* created = new TListenerRegistry();
        std::atexit([] { TListenerRegistry::Instance().ShutDown(); });
        return created;
    }();
    return *registry;
}

TListenerRegistry::TRegistration TListenerRegistry::Register(const std::string& AUrl, THttpHandler AHandler,
                                                             THandlerThreads AThreads, unsigned AWorkers,
                                                             const TTlsFiles& ATls)
{
    TUrlPrefix prefix = ParseUrlPrefix(AUrl);
    auto route = std::make_shared<TRoute>(prefix.Path, std::move(AHandler), AThreads,
                                          AWorkers ? AWorkers : ListenerSettings().WorkerThreads);

    std::lock_guard lock(FLock);
    auto found = prefix.Port == 0 ? FAcceptors.end() : FAcceptors.find({prefix.Scheme, prefix.Port});
    // A port whose prefixes all stop listens no more: a new prefix gets a listener of its own.
    if (found != FAcceptors.end() && !found->second->Listening())
        found = FAcceptors.end();
    const bool tls = prefix.Scheme == "https";
    if (found != FAcceptors.end()) {
        // One certificate a port, as a kernel listener binds one to an address and port.
        if (tls && found->second->Tls()->Files() != ATls)
            throw EHttpListenerError("Cannot listen at \"" + AUrl + "\": " +
                                     std::make_error_code(std::errc::address_in_use).message() +
                                     " (the port serves the certificate \"" +
                                     found->second->Tls()->Files().CertificateFile + "\" already)");
        if (!found->second->AddRoute(route))
            throw EHttpListenerError("Cannot listen at \"" + AUrl + "\": " +
                                     std::make_error_code(std::errc::file_exists).message() +
                                     " (the URL prefix is registered already)");
        route->Acceptor = found->second;
        return {route, prefix.Port};
    }
    // Before the port is bound: a file that fails leaves nothing behind.
    auto context = tls ? TTlsContext::Load(AUrl, ATls) : nullptr;
    auto acceptor = std::make_shared<THttpAcceptor>(FIo, prefix.Port, AUrl, std::move(context));
    acceptor->AddRoute(route);
    route->Acceptor = acceptor;
    StartThreads();
    FAcceptors[{prefix.Scheme, acceptor->Port()}] = acceptor;
    std::vector<boost::asio::io_context*> connectionIo;
    for (auto& io : FConnectionIo)
        connectionIo.push_back(io.get());
    acceptor->StartAccepting(std::move(connectionIo));
    return {route, acceptor->Port()};
}

void TListenerRegistry::BeginStop(const std::shared_ptr<TRoute>& ARoute)
{
    std::lock_guard lock(FLock);
    const auto drain = FCutting ? std::chrono::milliseconds(0) : ListenerSettings().DrainTimeout;
    if (!ARoute->BeginStop(TRoute::TClock::now() + drain))
        return;
    if (FCutting)
        ARoute->Cut();
    // New clients are refused at once; the port itself closes with its last route.
    if (auto acceptor = ARoute->Acceptor.lock(); acceptor && acceptor->AllRoutesStopping())
        acceptor->StopListening(FRunning);
}

void TListenerRegistry::Unregister(const std::shared_ptr<TRoute>& ARoute)
{
    BeginStop(ARoute);
    auto acceptor = ARoute->Acceptor.lock();
    // Outside the lock: a handler being waited for may itself start or stop a listener.
    ARoute->WaitAnswered();
    if (acceptor)
        acceptor->Cut(ARoute.get());
    // The host frees what its handlers use once this returns.
    ARoute->WaitProduced();

    std::lock_guard lock(FLock);
    StopWorkers(ARoute);
    // The route stays registered while it drains, so that its requests are answered 503.
    if (acceptor && acceptor->RemoveRoute(ARoute.get()) == 0) {
        auto found = std::find_if(FAcceptors.begin(), FAcceptors.end(),
                                  [&](const auto& entry) { return entry.second == acceptor; });
        if (found != FAcceptors.end())
            FAcceptors.erase(found);
        acceptor->Close(FRunning);
    }
    if (FAcceptors.empty() && !InListenerThread())
        StopThreads();
}

void TListenerRegistry::CutDrains()
{
    std::lock_guard lock(FLock);
    FCutting = true;
    for (const auto& [key, acceptor] : FAcceptors)
        for (const auto& route : acceptor->Routes())
            if (route->Stopping())
                route->Cut();
}

void TListenerRegistry::StopWorkers(const std::shared_ptr<TRoute>& ARoute)
{
    const auto& workers = ARoute->Workers();
    if (!workers)
        return;
    // A handler that stops its own listener runs on a thread of the pool, which cannot join
    // itself; the pool then stays until the next stop from outside, or exit.
    if (workers->RunsThisThread())
        FLeftPools.push_back(workers);
    else
        workers->Stop();
}

void TListenerRegistry::StartThreads()
{
    if (FRunning)
        return;
    const TListenerSettings settings = ListenerSettings();
    unsigned ioThreads = settings.IoThreads;
    // One per core, as a static file server runs one process per core: the web-app host does its
    // whole work on these threads, and with a quarter of the cores a 1 KiB page reached only
    // 0.6 to 0.75 of nginx's rate on the load benchmark, against 0.9 with all of them.
    if (ioThreads == 0)
        ioThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 32u);
    FIo.restart();
    FWork.emplace_back(FIo.get_executor());
    FConnectionIo.clear();
    for (unsigned i = 0; i < ioThreads; ++i) {
        FConnectionIo.push_back(std::make_unique<boost::asio::io_context>(1));
        FWork.emplace_back(FConnectionIo.back()->get_executor());
    }
    // After the contexts, whose descriptors are then counted as in use.
    TConnectionBudget::Instance().Configure(settings.MaxConnections);
    for (unsigned i = 0; i <= ioThreads; ++i)
        FIoThreads.emplace_back([io = i == 0 ? &FIo : FConnectionIo[i - 1].get(), i] {
            inIoThread = true;
            pthread_setname_np(pthread_self(), i == 0 ? "ow-http-accept" : "ow-http-io");
            // sendfile(2) has no MSG_NOSIGNAL: a peer that has gone would raise SIGPIPE and end
            // the process. The signal goes to the writing thread, so blocking it here suffices
            // and leaves the process's disposition alone; the write then fails with EPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io->run();  // handlers catch their own errors
        });
    FRunning = true;
}

void TListenerRegistry::StopThreads()
{
    if (!FRunning)
        return;
    // Workers first: what they finish posts back to the strands, which still run.
    for (auto& pool : FLeftPools)
        pool->Stop();
    FLeftPools.clear();
    // Every socket is closed by now; the I/O threads return once the last handlers have run.
    FWork.clear();
    for (auto& thread : FIoThreads)
        thread.join();
    FIoThreads.clear();
    FConnectionIo.clear();
    FRunning = false;
    FCutting = false;
}

void TListenerRegistry::ShutDown()
{
    std::lock_guard lock(FLock);
    for (auto& [key, acceptor] : FAcceptors) {
        acceptor->Close(FRunning);
        for (const auto& route : acceptor->Routes())
            StopWorkers(route);
    }
    FAcceptors.clear();
    if (!InListenerThread())
        StopThreads();
}

} // namespace ow::http
