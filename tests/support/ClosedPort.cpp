#include "ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ow::test {

TClosedPort::TClosedPort()
{
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FFd >= 0)
            ::close(FFd);
        throw std::runtime_error("no loopback port can be bound");
    }
    FPort = ntohs(address.sin_port);
}

TClosedPort::~TClosedPort()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TClosedPort::Release() noexcept
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

} // namespace ow::test
