/*
 * Opens one database session, either its own or one borrowed from a pool, and keeps the attached
 * queries in step with it. A set FLink marks a borrowed session: FHandle is then only a copy of
 * the link's pointer, and disconnecting hands the link back with its prepared statements. Each new
 * session raises FGeneration, which exposes statements prepared on an earlier one. On a borrowed
 * link BeforeStatement precedes the statement; after a failure ReplaceBrokenLink has to be asked
 * before AfterStatement, which withdraws the permission to replace.
 */
#include "platform/db/DbConnection.h"

#include "platform/db/DbError.h"
#include "platform/db/DbPool.h"
#include "platform/db/DbQuery.h"
#include "platform/db/DbServerAddress.h"
#include "platform/db/LinkClose.h"
#include "platform/db/LinkConnect.h"
#include "platform/db/StrictMode.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace ow::db {

namespace {

void InitLibrary()
{
    // Not thread-safe in the client library, and implied by the first mysql_init otherwise.
    static std::once_flag once;
    // A throw leaves the flag unset, so the next connection constructed tries the initialisation
    // again.
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw EDbError("The database client library cannot be initialised");
    });
}

unsigned Seconds(std::chrono::seconds AValue)
{
    // A zero or negative setting becomes 1 second; cast as it is, -1 would wrap to 4294967295.
    return static_cast<unsigned>(std::max<std::chrono::seconds::rep>(AValue.count(), 1));
}

} // namespace

bool IsConnectionLost(unsigned AErrorNumber) noexcept
{
    // Client-side errors leave the protocol state unknown; the server ones end the session.
    if (AErrorNumber >= CR_MIN_ERROR && AErrorNumber <= CR_MAX_ERROR)
        return true;
    switch (AErrorNumber) {
    case ER_SERVER_SHUTDOWN:
    case ER_ABORTING_CONNECTION:
    case ER_NET_READ_ERROR_FROM_PIPE:
    case ER_NET_FCNTL_ERROR:
    case ER_NET_PACKETS_OUT_OF_ORDER:
    case ER_NET_UNCOMPRESS_ERROR:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
    case ER_CONNECTION_KILLED:
        return true;
    default:
        return false;
    }
}

TDbConnection::TDbConnection()
{
    InitLibrary();
}

// Disconnect walks the list of queries to keep or release their statements, so it runs before they
// lose their pointer to this connection, which they may outlive.
TDbConnection::~TDbConnection()
{
    Disconnect();
    for (TDbQuery* query : FQueries)
        query->FConnection = nullptr;
}

void TDbConnection::Connect()
{
    if (FHandle)
        return;
    if (FPool && ConnectPooled())
        return;
    const TDbServerAddress address = ParseDbServerAddress(FServer);
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        throw EDbError("Out of memory", CR_OUT_OF_MEMORY);

    const unsigned connectTimeout = Seconds(FTimeouts.Connect);
    const unsigned readTimeout = Seconds(FTimeouts.Read);
    const unsigned writeTimeout = Seconds(FTimeouts.Write);
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    const my_bool reconnect = 0;
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(handle, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");

    const char* host = address.Host.empty() ? "localhost" : address.Host.c_str();
    const char* database = FDatabase.empty() ? nullptr : FDatabase.c_str();
    if (!ConnectLink(handle, host, FUsername.c_str(), FPassword.c_str(), database, address.Port)) {
        // FHandle is set only after success, so a failure leaves the connection closed. The error
        // is built before mysql_close frees the handle that its texts are read from.
        EDbError error(mysql_error(handle), mysql_errno(handle), mysql_sqlstate(handle));
        mysql_close(handle);
        throw error;
    }
    FHandle = handle;
    ++FGeneration;
    FStrict = false;
    FModePerStatement = mariadb_connection(handle) != 0;
}

std::string_view TDbConnection::BeginChanges()
{
    // False on a pooled link even when the server is MariaDB: ConnectPooled clears it and sets
    // FStrict, so a change there needs neither a prefix nor a round trip.
    if (FModePerStatement)
        return StrictStatementPrefix;
    if (FStrict)
        return {};
    if (mysql_real_query(FHandle, StrictSessionMode.data(), StrictSessionMode.size()) != 0) {
        EDbError error(mysql_error(FHandle), mysql_errno(FHandle), mysql_sqlstate(FHandle));
        if (IsConnectionLost(error.ErrorNumber()))
            Disconnect();
        throw error;
    }
    FStrict = true;
    return {};
}

void TDbConnection::EndStreams() noexcept
{
    for (TDbQuery* query : FQueries)
        if (query->Streaming() && query->Active())
            query->Close();
}

void TDbConnection::Disconnect() noexcept
{
    if (!FHandle)
        return;
    if (FLink)
        return GiveBack(false);
    // The link first: closing it detaches its statements, which are then freed without a
    // COM_STMT_CLOSE each (the server drops them with the session) and without reading what a
    // streamed result still holds.
    CloseLink(FHandle);
    FHandle = nullptr;
    for (TDbQuery* query : FQueries)
        query->ReleaseStatement();
}

void TDbConnection::Attach(TDbQuery* AQuery)
{
    FQueries.push_back(AQuery);
}

void TDbConnection::Detach(TDbQuery* AQuery) noexcept
{
    if (FLink)
        KeepStatement(*AQuery, false);
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), AQuery), FQueries.end());
}

bool TDbConnection::ConnectPooled()
{
    if (FPoolSize == 0) {
        FPool->SetSize(0);  // closes what the pool kept while it was on
        return false;
    }
    FMayReplace = false;
    FLink = FPool->Take({FServer, FDatabase, FUsername, FPassword}, FPoolSize, FTimeouts, FFreshLink);
    // Cleared only once Take has returned: when it throws, the next attempt still asks for a new
    // link.
    FFreshLink = false;
    FHandle = FLink->Handle;
    ++FGeneration;
    FStrict = true;  // a kept session is strict already
    FModePerStatement = false;
    FFirstStatement = true;
    return true;
}

void TDbConnection::GiveBack(bool ABroken) noexcept
{
    // Results first: a streamed one still occupies the link until its rows are read off.
    for (TDbQuery* query : FQueries)
        query->Close();
    // Alive expects a silent socket, and unread rows would make a healthy link look dead; hence
    // the closing above.
    const bool broken = ABroken || IsConnectionLost(mysql_errno(FHandle)) || !TDbPool::Alive(FHandle);
    for (TDbQuery* query : FQueries)
        KeepStatement(*query, broken);
    if (!broken) {
        unsigned status = 0;
        mariadb_get_infov(FHandle, MARIADB_CONNECTION_SERVER_STATUS, &status);
        // An open transaction or switched-off autocommit would carry over into the next request;
        // Dirty makes the pool reset the session first.
        if ((status & SERVER_STATUS_IN_TRANS) || !(status & SERVER_STATUS_AUTOCOMMIT))
            FLink->Dirty = true;
    }
    FHandle = nullptr;
    FPool->GiveBack(std::move(FLink), broken);
}

st_mysql* TDbConnection::ReleaseHandle() noexcept
{
    st_mysql* handle = FHandle;
    FHandle = nullptr;
    return handle;
}

void TDbConnection::BeforeStatement()
{
    FMayReplace = FLink && FFirstStatement;
    FFirstStatement = false;
    if (!FMayReplace || TDbPool::Alive(FHandle))
        return;
    GiveBack(true);
    FFreshLink = true;
    Connect();
    // Connect has just set this again for the new link. With it cleared and FMayReplace false,
    // ReplaceBrokenLink refuses if the new link fails too.
    FFirstStatement = false;
}

void TDbConnection::AfterStatement() noexcept
{
    FMayReplace = false;
    if (!FLink)
        return;
    unsigned status = 0;
    mariadb_get_infov(FHandle, MARIADB_CONNECTION_SERVER_STATUS, &status);
    if (!FLink->Tracked || (status & SERVER_SESSION_STATE_CHANGED))
        FLink->Dirty = true;
}

bool TDbConnection::ReplaceBrokenLink(const EDbError& AError, bool AReadOnly) noexcept
{
    // A write that fails with CR_SERVER_GONE_ERROR (2006) was never sent and may run again; after
    // CR_SERVER_LOST (2013) the server may have run it, so only a read is repeated.
    const bool replace = FMayReplace && FPool && IsConnectionLost(AError.ErrorNumber()) &&
                         (AReadOnly || AError.ErrorNumber() == CR_SERVER_GONE_ERROR);
    FMayReplace = false;
    if (!replace)
        return false;
    Disconnect();  // mostly done already, by the failed statement
    FFreshLink = true;
    return true;
}

st_mysql_stmt* TDbConnection::TakeStatement(const std::string& ASql) noexcept
{
    if (!FLink)
        return nullptr;
    auto& kept = FLink->Statements;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (it->first == ASql) {
            st_mysql_stmt* statement = it->second;
            // The base of a reverse iterator lies one past its element, hence next: for the last
            // of 3 entries this erases index 2. Once off the list, the statement belongs to one
            // query alone.
            kept.erase(std::next(it).base());
            return statement;
        }
    return nullptr;
}

void TDbConnection::KeepStatement(TDbQuery& AQuery, bool ABroken) noexcept
{
    // Enough for every statement of a module; texts made up at run time would only pile up.
    constexpr std::size_t maxKept = 16;
    AQuery.Close();
    // A statement of an earlier generation belongs to a session that is gone; kept, it would reach
    // the next query unusable.
    if (!FLink || ABroken || !AQuery.FStatement || !AQuery.FPreparedOnServer ||
        AQuery.FStatementGeneration != FGeneration) {
        AQuery.ReleaseStatement();
        return;
    }
    auto& kept = FLink->Statements;
    // Statements in use are off the list and come back at its end, so the front is the one unused
    // longest: with 16 kept, a 17th closes it.
    if (kept.size() >= maxKept) {
        mysql_stmt_close(kept.front().second);
        kept.erase(kept.begin());
    }
    kept.emplace_back(AQuery.FPreparedSql, AQuery.FStatement);
    AQuery.FStatement = nullptr;
    AQuery.FPreparedOnServer = false;
    AQuery.FStatementKept = false;
}

} // namespace ow::db
