#pragma once
// Small contracts that exercise the framework: an auth-like and a task-like service, plus one
// whose implementation cannot be created. Register() puts them into the process-wide registry
// once; the trace records what the implementations do, in order.
#include "TestRecords.h"

#include "platform/service/ServiceContract.h"
#include "platform/service/ServiceRequest.h"

#include <boost/describe/class.hpp>
#include <boost/json/object.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ow::service::testing {

// What the implementations did, in order. Note() may be called from several requests at once;
// read Trace() only while no request runs.
std::vector<std::string>& Trace();
void Note(std::string AEntry);

// Its destructor leaves a trace: proves when the framework frees result objects.
struct TProbe {
    std::string name;
    ~TProbe() { Note("free " + name); }
};
BOOST_DESCRIBE_STRUCT(TProbe, (), (name))

// A record that owns another one through a smart-pointer field.
struct TProbeOwner {
    std::string name;
    std::unique_ptr<TProbe> inner;
};
BOOST_DESCRIBE_STRUCT(TProbeOwner, (), (name, inner))

class ITestAuthService {
public:
    virtual ~ITestAuthService() = default;
    virtual std::string Login(const std::string& user, const std::string& password) = 0;
    virtual boost::json::object VerifyVersion(const std::string& ClientVersion) = 0;
};

class ITestApiService {
public:
    virtual ~ITestApiService() = default;
    virtual TManaged<TTasksList> GetProjectTasks(const std::string& projectId) = 0;  // GET
    virtual bool SaveTaskRow(const TTaskRowSave& Item) = 0;
    virtual long long Add(int a, long long b) = 0;                          // GET
    virtual bool Negate(bool value) = 0;                                    // GET
    virtual std::string Echo(const std::string& text) = 0;                  // GET
    virtual TManaged<TTaskItem> FindItem(const std::string& id) = 0;        // null: not found
    virtual std::unique_ptr<TNode> Loop() = 0;                              // contains itself
    virtual TManaged<TProbe> Probe(bool adopt) = 0;
    virtual std::unique_ptr<TProbe> OwnedProbe() = 0;
    virtual TManaged<TProbeOwner> ProbeOwner() = 0;                         // owns a probe of its own
    virtual std::string Fail(const std::string& kind) = 0;
    virtual std::string WhoAmI() = 0;
    virtual boost::json::object Merge(const boost::json::object& ABody) = 0;
};

class ITestBrokenService {
public:
    virtual ~ITestBrokenService() = default;
    virtual bool Run() = 0;
};

// The model names the test servers publish.
inline constexpr const char* AuthModel = "TestAuth";
inline constexpr const char* ApiModel = "TestApi";

void RegisterTestServices();

} // namespace ow::service::testing
