/*
 * Plain structs model a list of tasks, its tasks and their items, plus a flat row form, a sampler
 * of field types and a self-linking node. Each struct is followed by a Boost.Describe line that
 * lets generic code walk its members by name. A field missing from that line stays invisible to
 * such code, so the two must change together. Links between records are raw pointers, and no
 * struct here frees what it points to.
 */
#pragma once
// Small records in the shape of the program's task types, for the framework's tests.
#include "platform/service/JsonVariant.h"
#include "platform/system/DateTime.h"

#include <boost/describe/class.hpp>
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ow::service::testing {

struct TTaskItem {
    std::string taskItemId;
    std::string taskId;
    TDateTime taskDate;
    TJsonVariant statusDate;
    std::string notes;
};
BOOST_DESCRIBE_STRUCT(TTaskItem, (), (taskItemId, taskId, taskDate, statusDate, notes))

struct TTask {
    std::string taskId;
    std::string projectId;
    std::vector<TTaskItem*> items;
};
BOOST_DESCRIBE_STRUCT(TTask, (), (taskId, projectId, items))

struct TTasksList {
    int count = 0;
    std::vector<TTask*> data;
};
BOOST_DESCRIBE_STRUCT(TTasksList, (), (count, data))

struct TTaskRowSave {
    std::string taskItemId;
    std::string taskId;
    std::string taskDate;
    std::string statusDate;
    std::string notes;
};
BOOST_DESCRIBE_STRUCT(TTaskRowSave, (), (taskItemId, taskId, taskDate, statusDate, notes))

// Every kind of field the JSON forms know.
struct TAllKinds {
    std::string text;
    int int32 = 0;
    long long int64 = 0;
    bool flag = false;
    double number = 0;
    TDateTime when;
    TJsonVariant variant;
    TTaskItem* item = nullptr;
    // Three states are possible: no list, an empty list and a filled one.
    std::optional<std::vector<TTaskItem*>> maybeList;
    boost::json::object json;
};
BOOST_DESCRIBE_STRUCT(TAllKinds, (), (text, int32, int64, flag, number, when, variant, item, maybeList, json))

// A record that can contain itself.
struct TNode {
    std::string name;
    TNode* next = nullptr;
    std::vector<TNode*> children;
};
BOOST_DESCRIBE_STRUCT(TNode, (), (name, next, children))

} // namespace ow::service::testing
