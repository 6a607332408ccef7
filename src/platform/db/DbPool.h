#pragma once
// Connections kept open between requests, for modules that would otherwise open and close one
// per request. Shared by every worker thread of a module; a kept connection belongs to one
// request at a time.
#include "platform/db/DbConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;

namespace ow::db {

// The settings a kept connection was opened with: a request only gets one of its own settings.
struct TDbLinkKey {
    std::string Server, Database, Username, Password;
    bool operator==(const TDbLinkKey&) const = default;
};

// One kept connection with the statements prepared on it. Its session is in strict mode, as
// TDbConnection::BeginChanges sets it, from the start.
struct TDbLink {
    TDbLinkKey Key;
    st_mysql* Handle = nullptr;
    // Prepared on the server, by the text they were prepared from; no result open.
    std::vector<std::pair<std::string, st_mysql_stmt*>> Statements;
    // The server reports changes of the session's state (variables, temporary tables, the
    // database); without that, every request that ran a statement counts as a change.
    bool Tracked = false;
    // A request changed the session: it is reset before the next one gets it.
    bool Dirty = false;
    // Taken from the kept ones rather than opened for this request.
    bool Reused = false;
    std::chrono::steady_clock::time_point Opened, Returned;

    TDbLink() = default;
    TDbLink(const TDbLink&) = delete;
    TDbLink& operator=(const TDbLink&) = delete;
    ~TDbLink();  // closes the connection and frees the statements
};

struct TDbPoolLimits {
    // How long a request waits for a connection when the pool is full, before it fails as a
    // failed connect does: as long as connecting may take.
    std::chrono::milliseconds Wait{5000};
    // A kept connection unused this long is closed.
    std::chrono::milliseconds Idle{std::chrono::minutes(5)};
    // Every connection is closed at this age, well before the server's own idle limit.
    std::chrono::milliseconds MaxAge{std::chrono::minutes(30)};
};

class TDbPool {
public:
    explicit TDbPool(TDbPoolLimits ALimits = {});
    ~TDbPool();  // closes the kept connections; none may be lent then
    TDbPool(const TDbPool&) = delete;
    TDbPool& operator=(const TDbPool&) = delete;

    TDbPoolLimits Limits() const;
    void SetLimits(const TDbPoolLimits& ALimits);

    // A kept connection of AKey that is still open, or a new one while fewer than ASize are open;
    // when ASize are open and none is free, waits for one up to the limit, then throws EDbError.
    // A key other than the last one closes the kept connections of the old settings. AFresh:
    // always a new connection (the kept ones may be as broken as the one it replaces). Throws
    // the EDbError of a failed connect.
    std::unique_ptr<TDbLink> Take(const TDbLinkKey& AKey, unsigned ASize, const TDbTimeouts& ATimeouts, bool AFresh);
    // Keeps the connection for the next request, reset first when its session was changed; or
    // closes it: broken, past its age, of settings no longer named, or more open than the size.
    void GiveBack(std::unique_ptr<TDbLink> ALink, bool ABroken) noexcept;
    // The most connections kept open from now on; 0 closes the kept ones now and the lent ones
    // when they come back.
    void SetSize(unsigned ASize);

    // Open connections, lent ones included, and those of them that are kept unused.
    std::size_t OpenCount() const noexcept { return FOpen.load(std::memory_order_relaxed); }
    std::size_t IdleCount() const;

    // Whether the connection looks open, without a round trip: its socket is there, not hung up
    // and has nothing to read (a server that closes a session sends its reason, or just ends).
    static bool Alive(st_mysql* AHandle) noexcept;

private:
    using TClock = std::chrono::steady_clock;
    using TLinks = std::vector<std::unique_ptr<TDbLink>>;

    static std::unique_ptr<TDbLink> Open(const TDbLinkKey& AKey, const TDbTimeouts& ATimeouts);
    // Strict mode and the reports of session changes; false when the link is unusable.
    static bool SetUpSession(TDbLink& ALink) noexcept;
    static bool Reset(TDbLink& ALink) noexcept;
    TClock::time_point Due(const TDbLink& ALink) const noexcept;
    // Moves the kept connections past AKeep to AClosing, oldest first.
    void TrimLocked(std::size_t AKeep, TLinks& AClosing);
    void Reap();

    mutable std::mutex FLock;
    std::condition_variable FFreed;  // a connection came back, or room for one came free
    std::condition_variable FReaperWake;
    TDbPoolLimits FLimits;
    TLinks FIdle;  // the last given back at the end
    std::atomic<std::size_t> FOpen{0};  // written under the lock
    unsigned FSize = 0;
    TDbLinkKey FKey;
    std::thread FReaper;
    TClock::time_point FReaperDue = TClock::time_point::max();
    bool FStopping = false;
};

}  // namespace ow::db
