#pragma once
// The helpers that the database modules share.
#include "platform/db/DbConnection.h"
#include "platform/db/DbQuery.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ow::auth {

// Points uc at the "Server", "Database", "Username" and "Password" of section "Database" of the
// settings file iniFilename beside the executable. A present key wins, an empty value included
// (an empty password); an absent key, section or file keeps the value uc has. Never connects,
// never fails for a missing file. "PoolSize", the most connections the module keeps open between
// requests, is 0 (none kept) when absent, empty, not a number or not above 0.
void LoadDatabaseSettings(db::TDbConnection& uc, const std::string& iniFilename);
// The same with the settings file in ASettingsFolder (ending in "/").
void LoadDatabaseSettings(db::TDbConnection& uc, const std::string& iniFilename, const std::string& ASettingsFolder);

using TQueryParams = std::vector<std::pair<std::string, std::string>>;

// Runs sql on uq with the named parameters bound as text and leaves the query on its first row
// (or empty). Whatever uq held before is discarded; a closed connection is connected first.
// Database errors reach the caller, with the query closed.
void DoQuery(db::TDbQuery& uq, std::string_view sql, const TQueryParams& AParams);

} // namespace ow::auth
