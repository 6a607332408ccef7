/*
 * Fills a connection's settings from an ini file and runs queries with text parameters; the
 * shorter loader only adds the executable's folder.
 */
#include "auth/DatabaseHelpers.h"

#include "platform/ini/IniFile.h"
#include "platform/system/ExecutablePath.h"

#include <algorithm>

namespace ow::auth {

void LoadDatabaseSettings(db::TDbConnection& uc, const std::string& iniFilename)
{
    LoadDatabaseSettings(uc, iniFilename, ExeFolder());
}

void LoadDatabaseSettings(db::TDbConnection& uc, const std::string& iniFilename, const std::string& ASettingsFolder)
{
    const ini::TIniFile iniFile(ASettingsFolder + iniFilename);
    // An absent key yields no value, so value_or puts back what the connection already has; a
    // present but empty one still replaces it.
    auto read = [&](const char* AKey, const std::string& ACurrent) {
        return iniFile.ReadPresentValue("Database", AKey).value_or(ACurrent);
    };
    uc.SetServer(read("Server", uc.Server()));
    uc.SetDatabase(read("Database", uc.Database()));
    uc.SetUsername(read("Username", uc.Username()));
    uc.SetPassword(read("Password", uc.Password()));
    // Clamped before the cast, as -5 would otherwise wrap to a huge unsigned size.
    uc.SetPoolSize(static_cast<unsigned>(std::max(iniFile.ReadInteger("Database", "PoolSize", 0), 0)));
}

void DoQuery(db::TDbQuery& uq, std::string_view sql, const TQueryParams& AParams)
{
    uq.Close();
    uq.SetSql(sql);
    for (const auto& [name, value] : AParams)
        uq.ParamByName(name).SetText(value);
    uq.Open();
}

} // namespace ow::auth
