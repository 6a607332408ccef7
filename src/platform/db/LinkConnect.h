#pragma once
// How a link to the database server starts: the program's and the bare benchmark loops' way.
#include <mysql.h>

#include <cerrno>

#include <poll.h>

namespace ow::db {

// The library's blocking connect sleeps once after its first connect() call, whatever that
// returned: a context switch or two in every request, and on this kind of machine about 30 us of
// processor time. Its non-blocking form waits on the socket instead, under the same time-outs.
// Only the connect goes this way; the statements use the blocking calls, as the library allows.
// The handle's options are set before; null when the connect failed, as mysql_real_connect.
inline MYSQL* ConnectLink(MYSQL* AHandle, const char* AHost, const char* AUser, const char* APassword,
                          const char* ADatabase, unsigned APort)
{
    if (mysql_options(AHandle, MYSQL_OPT_NONBLOCK, nullptr) != 0)
        return mysql_real_connect(AHandle, AHost, AUser, APassword, ADatabase, APort, nullptr, 0);
    MYSQL* connected = nullptr;
    int wait = mysql_real_connect_start(&connected, AHandle, AHost, AUser, APassword, ADatabase, APort, nullptr, 0);
    while (wait != 0) {
        pollfd socket{mysql_get_socket(AHandle), 0, 0};
        if (wait & MYSQL_WAIT_READ)
            socket.events |= POLLIN;
        if (wait & MYSQL_WAIT_WRITE)
            socket.events |= POLLOUT;
        if (wait & MYSQL_WAIT_EXCEPT)
            socket.events |= POLLPRI;
        const int timeout = (wait & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(AHandle)) : -1;
        int ready;
        do
            ready = ::poll(&socket, 1, timeout);
        while (ready < 0 && errno == EINTR);
        int happened = 0;
        if (ready <= 0)
            happened = MYSQL_WAIT_TIMEOUT;
        else {
            // An error or hang-up is for the library to read, whichever way it waited.
            if (socket.revents & (POLLIN | POLLERR | POLLHUP))
                happened |= MYSQL_WAIT_READ;
            if (socket.revents & (POLLOUT | POLLERR | POLLHUP))
                happened |= MYSQL_WAIT_WRITE;
            if (socket.revents & POLLPRI)
                happened |= MYSQL_WAIT_EXCEPT;
            happened &= wait;
            if (happened == 0)
                happened = wait & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
        }
        wait = mysql_real_connect_cont(&connected, AHandle, happened);
    }
    return connected;
}

}  // namespace ow::db
