#pragma once
// A loopback port that nobody listens on and nobody else can take: bound at port 0, never
// listening, so every connection to it is refused until its owner starts listening on it
// (TTcpForwarder::Start). Probing a port and binding it later would race with other tests.
#include "platform/system/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace ow::test {

class TClosedPort {
public:
    TClosedPort();

    std::uint16_t Port() const noexcept { return FPort; }
    // "127.0.0.1:<port>", as a settings file names a server.
    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    // Hands the bound socket over; the port stays refused until the new owner listens.
    int Release() noexcept { return FFd.Release(); }

private:
    TFileDescriptor FFd;
    std::uint16_t FPort = 0;
};

} // namespace ow::test
