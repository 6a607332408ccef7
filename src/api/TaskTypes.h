#pragma once
// The task records that the task API exchanges with its clients. The lists refer to their
// elements by plain pointers and own only the list itself: every record is owned by whoever
// created it, in the service by the request's managed objects.
#include "platform/service/JsonVariant.h"
#include "platform/system/DateTime.h"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ow::api {

// One row of task_items. taskDate 0 (1899-12-30) stands for a NULL TASK_DATE; statusDate is
// nothing until assigned, then null or a date, and is written as a day count.
struct TTaskItem {
    std::string taskItemId;
    std::string taskId;
    std::string projectId;
    std::string application;
    std::string version;
    TDateTime taskDate;
    std::string reportedBy;
    std::string assignedTo;
    std::string status;
    service::TJsonVariant statusDate;
    std::string fixedVersion;
    std::string formSection;
    std::string issue;
    std::string notes;
};
BOOST_DESCRIBE_STRUCT(TTaskItem, (),
                      (taskItemId, taskId, projectId, application, version, taskDate, reportedBy, assignedTo, status,
                       statusDate, fixedVersion, formSection, issue, notes))

// The rows that share one task id.
struct TTask {
    std::string taskId;
    std::string projectId;  // of the task's first row
    std::vector<TTaskItem*> items;
};
BOOST_DESCRIBE_STRUCT(TTask, (), (taskId, projectId, items))

// The tasks of one project. count is set by whoever fills data, once it is complete.
struct TTasksList {
    std::int32_t count = 0;
    std::vector<TTask*> data;
};
BOOST_DESCRIBE_STRUCT(TTasksList, (), (count, data))

// The body of a row save: every value as text, the dates too; taskId and projectId are carried
// but never saved.
struct TTaskRowSave {
    std::string taskItemId;
    std::string taskId;
    std::string projectId;
    std::string application;
    std::string version;
    std::string taskDate;
    std::string reportedBy;
    std::string assignedTo;
    std::string status;
    std::string statusDate;
    std::string fixedVersion;
    std::string formSection;
    std::string issue;
    std::string notes;
};
BOOST_DESCRIBE_STRUCT(TTaskRowSave, (),
                      (taskItemId, taskId, projectId, application, version, taskDate, reportedBy, assignedTo, status,
                       statusDate, fixedVersion, formSection, issue, notes))

} // namespace ow::api
