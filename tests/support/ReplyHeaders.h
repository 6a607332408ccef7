#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::test {

bool SameNoCase(std::string_view a, std::string_view b);

// The header fields of a response as a client received them.
struct TReplyHeaders {
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first field of that name (any case); empty when absent.
    std::string Header(std::string_view AName) const;
    bool HasHeader(std::string_view AName) const;
};

} // namespace ow::test
