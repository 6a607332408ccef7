/*
 * Looks up response header fields by name without regard to case, scanning the list in order of
 * arrival.
 */
#include "ReplyHeaders.h"

#include <cctype>

namespace ow::test {

// Unequal lengths fail first, so the loop can index both texts with one counter.
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string TReplyHeaders::Header(std::string_view AName) const
{
    for (const auto& [name, value] : Headers)
        if (SameNoCase(name, AName))
            return value;
    // A field present with an empty value gives the same result; HasHeader tells the two apart.
    return {};
}

bool TReplyHeaders::HasHeader(std::string_view AName) const
{
    for (const auto& header : Headers)
        if (SameNoCase(header.first, AName))
            return true;
    return false;
}

} // namespace ow::test
