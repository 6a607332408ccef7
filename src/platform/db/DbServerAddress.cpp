/*
 * Splits the text of a database server setting into host and port, telling the colon before a port
 * from those inside an IPv6 address.
 */
#include "platform/db/DbServerAddress.h"

#include "platform/db/DbError.h"

#include <charconv>

namespace ow::db {

namespace {

unsigned ParsePort(std::string_view APort, std::string_view AServer)
{
    unsigned port = 0;
    // The number must use up the whole text: "3306x" stops early and is refused, as are an empty
    // port, 0 and 70000.
    auto [end, error] = std::from_chars(APort.data(), APort.data() + APort.size(), port);
    if (APort.empty() || error != std::errc() || end != APort.data() + APort.size() || port == 0 || port > 65535)
        throw EDbError("Invalid port \"" + std::string(APort) + "\" in the database server \"" + std::string(AServer) +
                       "\"");
    return port;
}

} // namespace

TDbServerAddress ParseDbServerAddress(std::string_view AServer)
{
    TDbServerAddress address;
    if (AServer.starts_with('[')) {
        auto close = AServer.find(']');
        if (close != std::string_view::npos) {
            // The brackets are dropped from the host: "[::1]:3307" gives "::1" and 3307, and
            // "[::1]" keeps the default port.
            address.Host = std::string(AServer.substr(1, close - 1));
            std::string_view rest = AServer.substr(close + 1);
            if (rest.starts_with(':'))
                address.Port = ParsePort(rest.substr(1), AServer);
            else if (!rest.empty())
                throw EDbError("Invalid database server \"" + std::string(AServer) + "\"");
            return address;
        }
    }
    auto colon = AServer.find(':');
    // A second colon means an address, so "::1" is taken whole, while "db:3307" is split. "db:"
    // has an empty port and throws.
    if (colon == std::string_view::npos || AServer.find(':', colon + 1) != std::string_view::npos) {
        address.Host = std::string(AServer);  // no port, or an IPv6 address without brackets
        return address;
    }
    address.Host = std::string(AServer.substr(0, colon));
    address.Port = ParsePort(AServer.substr(colon + 1), AServer);
    return address;
}

} // namespace ow::db
