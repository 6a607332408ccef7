#pragma once
// Shared by the listener tests: a dispatcher on a port the system picks, and settings that are
// put back after each test.
#include "platform/http/listener/HttpDispatcher.h"
#include "platform/http/listener/ListenerSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ow::test {

// Listens at http://127.0.0.1:<free port>/base, or below an explicit url.
class TTestServer {
public:
    explicit TTestServer(ow::http::THttpHandler AHandler, const std::string& AUrl = "http://127.0.0.1:0/base",
                         ow::http::THandlerThreads AThreads = ow::http::THandlerThreads::Workers)
    {
        Dispatcher.Start(AUrl, std::move(AHandler), AThreads);
    }
    std::uint16_t Port() const { return Dispatcher.Port(); }
    std::string Url(const std::string& APath) const
    {
        return "http://127.0.0.1:" + std::to_string(Port()) + APath;
    }

    ow::http::THttpDispatcher Dispatcher;
};

// Restores the listener settings that a test changes.
class TListenerTest : public ::testing::Test {
protected:
    void SetUp() override { FSaved = ow::http::ListenerSettings(); }
    void TearDown() override { ow::http::SetListenerSettings(FSaved); }

private:
    ow::http::TListenerSettings FSaved;
};

// Polls ACondition until it holds or ATimeout passes.
inline bool WaitFor(const std::function<bool()>& ACondition,
                    std::chrono::milliseconds ATimeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace ow::test
