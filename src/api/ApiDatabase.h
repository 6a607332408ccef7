#pragma once
#include "platform/db/DbConnection.h"
#include "platform/db/DbPool.h"
#include "platform/db/DbQuery.h"

#include <string>

namespace ow::api {

// The task API's link to the database for one request: its own connection, pointed by
// "OrdanawebServer.ini" and opened at creation, and the statements of the task operations. A
// failed connect is logged and not raised; the next statement tries again.
class TApiDatabase {
public:
    // The settings file is looked for in ASettingsFolder (ending in "/").
    TApiDatabase();
    explicit TApiDatabase(const std::string& ASettingsFolder);
    // Closes the connection before its statements go, which then need no close of their own.
    ~TApiDatabase();
    TApiDatabase(const TApiDatabase&) = delete;
    TApiDatabase& operator=(const TApiDatabase&) = delete;

    // The connections kept between requests when the settings' "PoolSize" is above 0.
    static db::TDbPool& ConnectionPool();

    db::TDbConnection ucOrdana;
    // The users by name; nothing opens it. Its computed column is uqUsersREPRESENTATIVE().
    db::TDbQuery uqUsers{&ucOrdana};
    // The rows of one project (PROJECT_ID), by task and item id.
    db::TDbQuery uqProjectTasks{&ucOrdana};
    // Writes the editable columns of one row (TASK_ITEM_ID); the ids themselves never change.
    db::TDbQuery uqSaveTaskRow{&ucOrdana};

    // REPRESENTATIVE of uqUsers' current row: NAME, then STATUS in parentheses, at most 20
    // characters.
    std::string uqUsersREPRESENTATIVE() const;

private:
    void DataModuleCreate(const std::string& ASettingsFolder);
};

} // namespace ow::api
