#pragma once
#include <string_view>

namespace ow::db {

// The strict SQL mode that every changing statement runs under, so that a value its column
// cannot hold is refused with an error instead of being cut or changed. It keeps what the
// session's mode already holds and adds strictness to every table.
#define OW_STRICT_MODE "sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES')"
// Once for the session: on a server that has no SET STATEMENT (MySQL), and for a pooled
// connection on a server that cannot report session changes.
inline constexpr std::string_view StrictSessionMode = "SET SESSION " OW_STRICT_MODE;
// Once for a pooled connection's life, with the server telling in every answer whether the
// statement changed the session.
inline constexpr std::string_view TrackedStrictSessionMode =
    "SET SESSION " OW_STRICT_MODE ", session_track_state_change = ON";
// Put before a statement: no round trip of its own.
inline constexpr std::string_view StrictStatementPrefix = "SET STATEMENT " OW_STRICT_MODE " FOR ";
#undef OW_STRICT_MODE

}  // namespace ow::db
