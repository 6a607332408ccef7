/*
 * Prepares one database connection per object: built-in defaults, then the settings file, then the
 * connect. The connection pool is the only state the objects share.
 */
#include "auth/AuthDatabase.h"

#include "auth/DatabaseHelpers.h"
#include "logging/Logger.h"
#include "platform/system/ExecutablePath.h"

namespace ow::auth {

TAuthDatabase::TAuthDatabase() : TAuthDatabase(ExeFolder()) {}

db::TDbPool& TAuthDatabase::ConnectionPool()
{
    static db::TDbPool pool;
    return pool;
}

TAuthDatabase::TAuthDatabase(const std::string& ASettingsFolder)
{
    ucVontrel.SetPool(&ConnectionPool());
    ucVontrel.SetServer(OW_DEFAULT_DB_SERVER);
    ucVontrel.SetDatabase("ordana_web_db");
    ucVontrel.SetUsername("root");
    uq.SetSql("select * from users");
    // Comes last because it connects: a value set on the connection after this would miss that
    // connect.
    DataModuleCreate(ASettingsFolder);
}

TAuthDatabase::~TAuthDatabase()
{
    DataModuleDestroy();
}

void TAuthDatabase::DataModuleCreate(const std::string& ASettingsFolder)
{
    logging::Logger()->Log(5, "TAuthDatabase.DataModuleCreate");
    LoadDatabaseSettings(ucVontrel, "VontrelServer.ini", ASettingsFolder);
    // Only the connect is guarded. An exception from loading the settings leaves the constructor,
    // and the object is never created.
    try {
        ucVontrel.Connect();
    } catch (const std::exception& error) {
        logging::Logger()->Log(2, std::string("--TAuthDatabase.DataModuleCreate -Error connecting to database: ") +
                                      error.what());
    }
}

void TAuthDatabase::DataModuleDestroy() noexcept
{
    ucVontrel.Disconnect();
}

} // namespace ow::auth
