#pragma once
#include <string>
#include <string_view>

namespace ow::db {

constexpr unsigned DefaultDbPort = 3306;

struct TDbServerAddress {
    std::string Host;
    unsigned Port = DefaultDbPort;
};

// "host", "host:port", "[v6 address]:port" or a bare IPv6 address. Throws EDbError for a port
// that is not a number from 1 to 65535.
TDbServerAddress ParseDbServerAddress(std::string_view AServer);

} // namespace ow::db
