#pragma once
// A TCP relay on 127.0.0.1 to another server: a stand-in for a network path that the test can
// cut and mend, in front of a real server.
#include "ClosedPort.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ow::test {

class TTcpForwarder {
public:
    TTcpForwarder(std::string ATargetHost, unsigned ATargetPort);
    ~TTcpForwarder();  // Stop()
    TTcpForwarder(const TTcpForwarder&) = delete;
    TTcpForwarder& operator=(const TTcpForwarder&) = delete;

    // Listens on APort (0: a free one) and relays every connection. Returns the port.
    std::uint16_t Start(std::uint16_t APort = 0);
    // Listens on the reserved port, which refused connections until now.
    std::uint16_t Start(TClosedPort& AReserved);
    // Closes the port and cuts every relayed connection; connecting then fails.
    void Stop();
    std::uint16_t Port() const noexcept { return FPort; }

private:
    void AcceptLoop();
    void Relay(int AClient);

    std::string FTargetHost;
    unsigned FTargetPort;
    std::uint16_t FPort = 0;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::thread FAcceptor;
    std::mutex FLock;
    std::vector<std::thread> FRelays;
};

} // namespace ow::test
