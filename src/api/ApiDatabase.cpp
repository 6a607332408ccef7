#include "api/ApiDatabase.h"

#include "auth/DatabaseHelpers.h"
#include "logging/Logger.h"
#include "platform/system/ExecutablePath.h"

namespace ow::api {

namespace {

constexpr std::size_t RepresentativeLength = 20;

// The first ACount characters of a UTF-8 text; a character is never split.
std::string FirstCharacters(const std::string& AText, std::size_t ACount)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < AText.size(); ++end) {
        const bool starts = (static_cast<unsigned char>(AText[end]) & 0xC0) != 0x80;
        if (starts && characters++ == ACount)
            break;
    }
    return AText.substr(0, end);
}

} // namespace

TApiDatabase::TApiDatabase() : TApiDatabase(ExeFolder()) {}

db::TDbPool& TApiDatabase::ConnectionPool()
{
    static db::TDbPool pool;
    return pool;
}

TApiDatabase::TApiDatabase(const std::string& ASettingsFolder)
{
    ucOrdana.SetPool(&ConnectionPool());
    ucOrdana.SetServer(OW_DEFAULT_DB_SERVER);
    ucOrdana.SetDatabase("ordana_web_db");
    ucOrdana.SetUsername("root");
    uqUsers.SetSqlLines({"SELECT USER_ID, NAME, STATUS from users ORDER BY NAME"});
    uqProjectTasks.SetSqlLines({
        "SELECT *",
        "FROM task_items",
        "WHERE PROJECT_ID = :PROJECT_ID",
        "ORDER BY TASK_ID, TASK_ITEM_ID;",
    });
    // A project of 100,000 rows is never held twice, and its tasks are built while the server
    // still sends.
    uqProjectTasks.SetStreaming(true);
    uqSaveTaskRow.SetSqlLines({
        "UPDATE task_items",
        "SET",
        "  APPLICATION   = :APPLICATION,",
        "  APP_VERSION   = :APP_VERSION,",
        "  TASK_DATE     = :TASK_DATE,",
        "  REPORTED_BY   = :REPORTED_BY,",
        "  ASSIGNED_TO   = :ASSIGNED_TO,",
        "  STATUS        = :STATUS,",
        "  STATUS_DATE   = :STATUS_DATE,",
        "  FIXED_VERSION = :FIXED_VERSION,",
        "  FORM_SECTION  = :FORM_SECTION,",
        "  ISSUE         = :ISSUE,",
        "  NOTES         = :NOTES",
        "WHERE TASK_ITEM_ID = :TASK_ITEM_ID",
    });
    DataModuleCreate(ASettingsFolder);
}

TApiDatabase::~TApiDatabase()
{
    // The members would go in reverse order, each query closing its statement on the server
    // first: a packet and a wake-up of the server each, for a session that ends anyway.
    ucOrdana.Disconnect();
}

void TApiDatabase::DataModuleCreate(const std::string& ASettingsFolder)
{
    logging::Logger()->Log(5, "TApiDatabase.DataModuleCreate");
    auth::LoadDatabaseSettings(ucOrdana, "OrdanawebServer.ini", ASettingsFolder);
    try {
        ucOrdana.Connect();
    } catch (const std::exception& error) {
        logging::Logger()->Log(2, std::string("--TApiDatabase.DataModuleCreate -Error connecting to database: ") +
                                      error.what());
    }
}

std::string TApiDatabase::uqUsersREPRESENTATIVE() const
{
    return FirstCharacters(uqUsers.AsString("NAME") + "(" + uqUsers.AsString("STATUS") + ")", RepresentativeLength);
}

} // namespace ow::api
