#pragma once
// The task records that the task API exchanges with its clients. The lists refer to their
// elements by plain pointers and own only the list itself: every record is owned by whoever
// created it, in the service by the request's managed objects.
//
// The records of a result take a memory resource, which the managed objects give them: their
// texts and lists then come from the request's arena, as the records themselves do. Made any
// other way they use the default resource.
#include "platform/service/JsonVariant.h"
#include "platform/system/DateTime.h"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

namespace ow::api {

// One row of task_items. taskDate 0 (1899-12-30) stands for a NULL TASK_DATE; statusDate is
// nothing until assigned, then null or a date, and is written as a day count.
struct TTaskItem {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    TTaskItem() = default;
    explicit TTaskItem(const allocator_type& AAllocator)
        : taskItemId(AAllocator), taskId(AAllocator), projectId(AAllocator), application(AAllocator),
          version(AAllocator), reportedBy(AAllocator), assignedTo(AAllocator), status(AAllocator),
          fixedVersion(AAllocator), formSection(AAllocator), issue(AAllocator), notes(AAllocator)
    {}

    std::pmr::string taskItemId;
    std::pmr::string taskId;
    std::pmr::string projectId;
    std::pmr::string application;
    std::pmr::string version;
    TDateTime taskDate;
    std::pmr::string reportedBy;
    std::pmr::string assignedTo;
    std::pmr::string status;
    service::TJsonVariant statusDate;
    std::pmr::string fixedVersion;
    std::pmr::string formSection;
    std::pmr::string issue;
    std::pmr::string notes;
};
BOOST_DESCRIBE_STRUCT(TTaskItem, (),
                      (taskItemId, taskId, projectId, application, version, taskDate, reportedBy, assignedTo, status,
                       statusDate, fixedVersion, formSection, issue, notes))

// The rows that share one task id.
struct TTask {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    TTask() = default;
    explicit TTask(const allocator_type& AAllocator) : taskId(AAllocator), projectId(AAllocator), items(AAllocator) {}

    std::pmr::string taskId;
    std::pmr::string projectId;  // of the task's first row
    std::pmr::vector<TTaskItem*> items;
};
BOOST_DESCRIBE_STRUCT(TTask, (), (taskId, projectId, items))

// The tasks of one project. count is set by whoever fills data, once it is complete.
struct TTasksList {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    TTasksList() = default;
    explicit TTasksList(const allocator_type& AAllocator) : data(AAllocator) {}

    std::int32_t count = 0;
    std::pmr::vector<TTask*> data;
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
