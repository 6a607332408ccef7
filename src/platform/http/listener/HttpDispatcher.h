#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/HttpListenerError.h"
#include "platform/http/listener/ListenerSettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ow::http {

class TRoute;

// A host's listener: one URL prefix on the process-wide listener layer.
class THttpDispatcher {
public:
    THttpDispatcher();
    ~THttpDispatcher();  // Stop()
    THttpDispatcher(const THttpDispatcher&) = delete;
    THttpDispatcher& operator=(const THttpDispatcher&) = delete;

    // Registers the URL prefix of ABaseUrl ("http[s]://host:port/path", trailing "/" optional)
    // and serves every request below it through AHandler, run where AThreads says; AWorkers is
    // its own share of worker threads (0: the listener settings' WorkerThreads). The host part
    // does not restrict listening; port 0 lets the system choose a free port (see Port()). An
    // https URL speaks TLS with the files of ATls, which an http URL ignores.
    // Throws EHttpListenerError naming the url and the system error.
    void Start(const std::string& ABaseUrl, THttpHandler AHandler, THandlerThreads AThreads = THandlerThreads::Workers,
               unsigned AWorkers = 0, const TTlsFiles& ATls = {});
    // Refuses further requests below the prefix (503, and the connection closed) and starts the
    // drain time; once every prefix on the port is stopping, the port closes. Returns at once.
    void BeginStop();
    // BeginStop, then lets the answers in flight finish for the drain time (a listener setting),
    // cuts the connections still answering, waits for handlers still running, and unregisters
    // the prefix. Idempotent.
    void Stop();
    // Ends the drain of every stop in progress at once (a second termination signal).
    static void CutDrains();
    bool Active() const;
    const std::string& BaseUrl() const;  // as given to Start
    // The port listened on while active, also when the url gave port 0; 0 when inactive.
    std::uint16_t Port() const;

private:
    std::string FBaseUrl;
    std::shared_ptr<TRoute> FRoute;
    std::uint16_t FPort = 0;
};

} // namespace ow::http
