#include "platform/db/DbConnection.h"

#include "platform/db/DbError.h"
#include "platform/db/DbQuery.h"
#include "platform/db/DbServerAddress.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ow::db {

namespace {

// Keeps what the session's mode already holds and adds strictness to every table.
#define OW_STRICT_MODE "sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES')"
constexpr const char* StrictSessionMode = "SET SESSION " OW_STRICT_MODE;
constexpr std::string_view StrictStatementPrefix = "SET STATEMENT " OW_STRICT_MODE " FOR ";
#undef OW_STRICT_MODE

void InitLibrary()
{
    // Not thread-safe in the client library, and implied by the first mysql_init otherwise.
    static std::once_flag once;
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw EDbError("The database client library cannot be initialised");
    });
}

unsigned Seconds(std::chrono::seconds AValue)
{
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
    if (!mysql_real_connect(handle, host, FUsername.c_str(), FPassword.c_str(), database, address.Port, nullptr, 0)) {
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
    if (FModePerStatement)
        return StrictStatementPrefix;
    if (FStrict)
        return {};
    if (mysql_real_query(FHandle, StrictSessionMode, std::strlen(StrictSessionMode)) != 0) {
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
    // The link first: closing it detaches its statements, which are then freed without a
    // COM_STMT_CLOSE each (the server drops them with the session) and without reading what a
    // streamed result still holds.
    mysql_close(FHandle);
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
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), AQuery), FQueries.end());
}

} // namespace ow::db
