/*
 * Writes a whole text to a descriptor, continuing after short writes and interrupting signals.
 */
#include "platform/system/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ow {

bool WriteAll(int AFd, std::string_view AContent) noexcept
{
    for (std::size_t done = 0; done < AContent.size();) {
        const ssize_t n = ::write(AFd, AContent.data() + done, AContent.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return also ends the loop, which would otherwise make no progress; part of the
        // text may already be written.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace ow
