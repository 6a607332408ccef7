#pragma once
#include "platform/db/DbConnection.h"
#include "platform/db/DbPool.h"
#include "platform/db/DbQuery.h"

#include <string>

namespace ow::auth {

// The auth service's link to the users table for one request: its own connection, pointed by
// "VontrelServer.ini" and opened at creation. A failed connect is logged and not raised; the
// next query tries again.
class TAuthDatabase {
public:
    // The settings file is looked for in ASettingsFolder (ending in "/").
    TAuthDatabase();
    explicit TAuthDatabase(const std::string& ASettingsFolder);
    ~TAuthDatabase();  // disconnects
    TAuthDatabase(const TAuthDatabase&) = delete;
    TAuthDatabase& operator=(const TAuthDatabase&) = delete;

    // The connections kept between requests when the settings' "PoolSize" is above 0.
    static db::TDbPool& ConnectionPool();

    db::TDbConnection ucVontrel;
    db::TDbQuery uq{&ucVontrel};
    db::TDbQuery uqMisc;  // bound to no connection; nothing uses it

private:
    void DataModuleCreate(const std::string& ASettingsFolder);
    void DataModuleDestroy() noexcept;
};

} // namespace ow::auth
