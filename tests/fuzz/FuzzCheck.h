#pragma once
// What a fuzz target does when a property it checks does not hold: a crash, which libFuzzer keeps.
#include <cstdlib>

namespace ow::fuzz {

inline void Check(bool ACondition)
{
    if (!ACondition)
        std::abort();
}

} // namespace ow::fuzz
