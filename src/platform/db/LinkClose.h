#pragma once
// How a link to the database server ends: the program's and the bare benchmark loops' way.
#include <mysql.h>

#include <sys/socket.h>

namespace ow::db {

// The client library sends COM_QUIT and then closes the socket first, so each link it ends sits
// in TIME_WAIT on this side for a minute. With a link per request that piles up: the kernel's
// search for a free local port grows with the pile (it took half of a save's processor time at
// 64 connections), and towards a server on another host, where those ports cannot be reused, the
// port range runs out at about 470 new links a second. Ending with a reset after the COM_QUIT
// leaves no TIME_WAIT; the server reads the quit before it sees the reset, as TCP delivers them
// in order, and ends the session as usual.
inline void CloseLink(MYSQL* AHandle) noexcept
{
    const my_socket socket = mysql_get_socket(AHandle);
    if (socket != MARIADB_INVALID_SOCKET) {
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    mysql_close(AHandle);
}

}  // namespace ow::db
