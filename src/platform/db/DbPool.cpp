/*
 * Lends open database links of one key at a time and keeps returned ones for later requests. Take
 * hands out the newest usable idle link, opens one while FOpen is below FSize, or waits on FFreed;
 * GiveBack resets a changed session, then keeps or drops the link. FOpen counts idle links, lent
 * ones and those being opened, so dropping a link must lower it. FLock guards this shared state,
 * while slow work such as opening, resetting and closing happens outside it. Reap, on a thread of
 * its own, drops links whose time is up.
 */
#include "platform/db/DbPool.h"

#include "platform/db/DbError.h"
#include "platform/db/LinkClose.h"
#include "platform/db/StrictMode.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <poll.h>

#include <algorithm>
#include <string_view>

namespace ow::db {

namespace {

bool Run(st_mysql* AHandle, std::string_view ASql) noexcept
{
    return mysql_real_query(AHandle, ASql.data(), ASql.size()) == 0;
}

}  // namespace

TDbLink::~TDbLink()
{
    // Closing the connection first frees the statements without a message to the server each.
    if (Handle)
        CloseLink(Handle);
    for (auto& statement : Statements)
        mysql_stmt_close(statement.second);
}

TDbPool::TDbPool(TDbPoolLimits ALimits) : FLimits(ALimits) {}

TDbPool::~TDbPool()
{
    TLinks closing;
    {
        // FStopping changes under the lock so that Reap cannot test it, miss the notification and
        // then sleep. The lock is released before the join, since Reap needs it to wake.
        std::lock_guard lock(FLock);
        FStopping = true;
        closing = std::move(FIdle);
        FIdle.clear();
    }
    FReaperWake.notify_all();
    if (FReaper.joinable())
        FReaper.join();
}

TDbPoolLimits TDbPool::Limits() const
{
    std::lock_guard lock(FLock);
    return FLimits;
}

void TDbPool::SetLimits(const TDbPoolLimits& ALimits)
{
    {
        std::lock_guard lock(FLock);
        FLimits = ALimits;
    }
    FReaperWake.notify_all();
}

std::size_t TDbPool::IdleCount() const
{
    std::lock_guard lock(FLock);
    return FIdle.size();
}

bool TDbPool::Alive(st_mysql* AHandle) noexcept
{
    const my_socket socket = mysql_get_socket(AHandle);
    if (socket == MARIADB_INVALID_SOCKET)
        return false;
    pollfd probe{socket, POLLIN, 0};
    // An idle server sends nothing, so 0 means alive; anything readable is a hang-up or a parting
    // error. This costs no round trip, but a link with unread rows would count as dead.
    return poll(&probe, 1, 0) == 0;
}

TDbPool::TClock::time_point TDbPool::Due(const TDbLink& ALink) const noexcept
{
    // With Idle at 60 s and MaxAge at 600 s, a link opened at 0 and returned at 580 is due at 600,
    // not 640.
    return std::min(ALink.Returned + FLimits.Idle, ALink.Opened + FLimits.MaxAge);
}

void TDbPool::TrimLocked(std::size_t AKeep, TLinks& AClosing)
{
    while (FIdle.size() > AKeep) {
        // Links come back at the end of the list, so the front has been idle longest. It is only
        // moved here; the caller closes it after releasing the lock.
        AClosing.push_back(std::move(FIdle.front()));
        FIdle.erase(FIdle.begin());
        FOpen.fetch_sub(1, std::memory_order_relaxed);
    }
}

void TDbPool::SetSize(unsigned ASize)
{
    if (ASize == 0 && FOpen.load(std::memory_order_relaxed) == 0)
        return;  // the pool is off and holds nothing: no lock for requests without it
    TLinks closing;
    std::lock_guard lock(FLock);
    FSize = ASize;
    const std::size_t open = FOpen.load(std::memory_order_relaxed);
    // With 5 open, 3 of them idle, and a new size of 3, two idle links go and one stays. Lent
    // links above the size are dropped by GiveBack.
    if (open > FSize)
        TrimLocked(FIdle.size() - std::min(FIdle.size(), open - FSize), closing);
}

std::unique_ptr<TDbLink> TDbPool::Take(const TDbLinkKey& AKey, unsigned ASize, const TDbTimeouts& ATimeouts,
                                       bool AFresh)
{
    TLinks closing;  // closed once the lock is released
    std::unique_lock lock(FLock);
    FSize = ASize;
    if (!(FKey == AKey)) {
        FKey = AKey;
        TrimLocked(0, closing);
    }
    const std::size_t open = FOpen.load(std::memory_order_relaxed);
    if (open > FSize)
        TrimLocked(FIdle.size() - std::min(FIdle.size(), open - FSize), closing);
    const auto deadline = TClock::now() + FLimits.Wait;
    for (;;) {
        if (AFresh) {
            // The room of a kept one, which is likely as broken.
            if (FOpen.load(std::memory_order_relaxed) >= FSize)
                TrimLocked(FIdle.empty() ? 0 : FIdle.size() - 1, closing);
        } else {
            while (!FIdle.empty()) {
                std::unique_ptr<TDbLink> link = std::move(FIdle.back());
                FIdle.pop_back();
                if (TClock::now() < link->Opened + FLimits.MaxAge && Alive(link->Handle)) {
                    lock.unlock();
                    closing.clear();
                    link->Reused = true;
                    return link;
                }
                FOpen.fetch_sub(1, std::memory_order_relaxed);
                closing.push_back(std::move(link));
            }
        }
        if (FOpen.load(std::memory_order_relaxed) < FSize) {
            // The place is claimed before the lock goes, so threads opening at the same time
            // cannot exceed FSize together; a failed Open returns it and wakes a waiter.
            FOpen.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            closing.clear();
            try {
                return Open(AKey, ATimeouts);
            } catch (...) {
                lock.lock();
                FOpen.fetch_sub(1, std::memory_order_relaxed);
                lock.unlock();
                FFreed.notify_one();
                throw;
            }
        }
        // The state is tested again after a time-out, because a link may have come free just then;
        // in that case the loop runs once more.
        if (FFreed.wait_until(lock, deadline) == std::cv_status::timeout && FIdle.empty() &&
            FOpen.load(std::memory_order_relaxed) >= FSize) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(FLimits.Wait).count();
            throw EDbError("No free database connection: all " + std::to_string(FSize) +
                               " of the pool are in use and none came free within " + std::to_string(waited) + " ms",
                           ER_CON_COUNT_ERROR, "08004");
        }
    }
}

std::unique_ptr<TDbLink> TDbPool::Open(const TDbLinkKey& AKey, const TDbTimeouts& ATimeouts)
{
    TDbConnection connection;
    connection.SetServer(AKey.Server);
    connection.SetDatabase(AKey.Database);
    connection.SetUsername(AKey.Username);
    connection.SetPassword(AKey.Password);
    connection.SetTimeouts(ATimeouts);
    connection.Connect();
    auto link = std::make_unique<TDbLink>();
    link->Key = AKey;
    // From here the link owns the session: the temporary connection's destructor no longer closes
    // it, and the link's own does if the set-up fails.
    link->Handle = connection.ReleaseHandle();
    link->Opened = link->Returned = TClock::now();
    if (!SetUpSession(*link))
        throw EDbError(mysql_error(link->Handle), mysql_errno(link->Handle), mysql_sqlstate(link->Handle));
    return link;
}

bool TDbPool::SetUpSession(TDbLink& ALink) noexcept
{
    ALink.Tracked = Run(ALink.Handle, TrackedStrictSessionMode);
    // A server that cannot report session changes gets the mode alone.
    if (!ALink.Tracked && (IsConnectionLost(mysql_errno(ALink.Handle)) || !Run(ALink.Handle, StrictSessionMode)))
        return false;
    ALink.Dirty = false;
    return true;
}

bool TDbPool::Reset(TDbLink& ALink) noexcept
{
    // Besides the statements, this clears session variables and rolls back an open transaction, so
    // the strict mode has to be set again below.
    if (mysql_reset_connection(ALink.Handle) != 0)
        return false;
    // The reset closed the statements on the server and left them unusable here.
    for (auto& statement : ALink.Statements)
        mysql_stmt_close(statement.second);
    ALink.Statements.clear();
    return SetUpSession(ALink);
}

void TDbPool::GiveBack(std::unique_ptr<TDbLink> ALink, bool ABroken) noexcept
{
    // A reset waits for the server, so it runs before the lock is taken; when it fails, the link
    // counts as broken.
    if (!ABroken && ALink->Dirty)
        ABroken = !Reset(*ALink);
    std::unique_lock lock(FLock);
    const auto now = TClock::now();
    if (ABroken || FStopping || !(ALink->Key == FKey) || FOpen.load(std::memory_order_relaxed) > FSize ||
        now >= ALink->Opened + FLimits.MaxAge) {
        FOpen.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        FFreed.notify_one();
        return;  // closed as it goes
    }
    ALink->Returned = now;
    ALink->Reused = false;
    const auto due = Due(*ALink);
    FIdle.push_back(std::move(ALink));
    if (!FReaper.joinable()) {
        try {
            FReaper = std::thread([this] { Reap(); });
        } catch (...) {
            // Without it idle connections stay until their next use finds them too old.
        }
    } else if (due < FReaperDue) {
        // Reap sleeps until FReaperDue and would otherwise get to this earlier link too late.
        FReaperWake.notify_one();
    }
    lock.unlock();
    FFreed.notify_one();
}

void TDbPool::Reap()
{
    std::unique_lock lock(FLock);
    while (!FStopping) {
        const auto now = TClock::now();
        TLinks expired;
        auto next = TClock::time_point::max();
        for (auto it = FIdle.begin(); it != FIdle.end();) {
            const auto due = Due(**it);
            if (due <= now) {
                expired.push_back(std::move(*it));
                it = FIdle.erase(it);
                FOpen.fetch_sub(1, std::memory_order_relaxed);
            } else {
                next = std::min(next, due);
                ++it;
            }
        }
        if (!expired.empty()) {
            lock.unlock();
            FFreed.notify_all();
            expired.clear();
            lock.lock();
            // The list may have changed while the lock was free, so the next wake-up time is
            // worked out afresh.
            continue;
        }
        FReaperDue = next;
        if (next == TClock::time_point::max())
            FReaperWake.wait(lock);
        else
            FReaperWake.wait_until(lock, next);
    }
}

}  // namespace ow::db
