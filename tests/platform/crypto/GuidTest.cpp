/*
 * Draws a thousand identifiers and checks the 8-4-4-4-12 lower-case layout, the version and
 * variant digits, and that no two are equal.
 */
#include "platform/crypto/Guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace ow::crypto;

TEST(Guid, LowerCaseVersion4WithoutBraces)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string guid = NewGuid();
        ASSERT_EQ(guid.size(), 36u) << guid;
        for (std::size_t p = 0; p < guid.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23)
                ASSERT_EQ(guid[p], '-') << guid;
            else
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[p])) && !std::isupper(guid[p])) << guid;
        }
        EXPECT_EQ(guid[14], '4') << guid;
        // The variant's top two bits are 10, which leaves only 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(guid[19]), std::string::npos) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
