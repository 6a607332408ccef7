#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace ow::http {

// The open connections of every port against one cap below the descriptor limit: at the limit
// itself a request could not open its file or its database connection, and would fail.
class TConnectionBudget {
public:
    static TConnectionBudget& Instance();

    // Raises the soft descriptor limit to the hard one, and derives the cap from it unless
    // AMaxConnections gives one.
    void Configure(std::size_t AMaxConnections);
    std::size_t Cap() const;
    // One more connection; false at the cap, and then AResume runs once one has been given back.
    // AResume must not take it itself: it runs where Give is called.
    bool Take(std::function<void()> AResume);
    void Give() noexcept;
    // What the cap was derived from, for the log.
    std::size_t DescriptorLimit() const;

private:
    mutable std::mutex FLock;
    std::size_t FCap = 1024;
    std::size_t FDescriptorLimit = 0;
    std::size_t FOpen = 0;
    std::vector<std::function<void()>> FWaiting;
};

// The cap a descriptor limit leaves room for while AOpen descriptors are in use: each
// connection may hold a file beside its socket, and a reserve stays for the workers' database
// connections, the log file and what libraries open.
std::size_t ConnectionCap(std::size_t ALimit, std::size_t AOpen) noexcept;

} // namespace ow::http
