#pragma once
// The database tests run twice: with "PoolSize" absent, a connection per request, and with a
// pool of connections kept between requests. Either way the program must look the same.
#include <gtest/gtest.h>

#include <string>

namespace ow::test {

// The "PoolSize" of a test's settings files; empty: the key is left out.
class TPoolSettingTest : public testing::TestWithParam<std::string> {
protected:
    static const std::string& PoolSize() { return GetParam(); }
};

inline std::string PoolSettingName(const testing::TestParamInfo<std::string>& AInfo)
{
    return AInfo.param.empty() ? "WithoutPool" : "WithPool";
}

}  // namespace ow::test

#define OW_INSTANTIATE_WITH_AND_WITHOUT_POOL(Suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(std::string(), std::string("4")), ow::test::PoolSettingName)
