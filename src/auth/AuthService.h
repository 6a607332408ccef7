#pragma once
// The auth service of the auth server: login against the users table, answered with a signed
// token that the API server accepts, and the browser client's version check.
#include "auth/AuthDatabase.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string>

namespace ow::auth {

class IAuthService {
public:
    virtual ~IAuthService() = default;
    // The login token for a user name and password; 401 when they do not match an active user.
    virtual std::string Login(const std::string& user, const std::string& password) = 0;
    // {"webClientVersion": ...} and, unless ClientVersion is the one configured, "error".
    virtual boost::json::object VerifyVersion(const std::string& ClientVersion) = 0;
};

// One per request; it owns the request's database module.
class TAuthService : public IAuthService {
public:
    // Fails with 500 when the database module cannot be created.
    TAuthService();
    ~TAuthService() override;

    std::string Login(const std::string& user, const std::string& password) override;
    boost::json::object VerifyVersion(const std::string& ClientVersion) override;

private:
    // Login states, in the order they are checked.
    enum TUserState : int { BadPassword = 0, NoSuchUser = 1, NotActive = 2, Accepted = 3 };

    void AfterConstruction();
    void BeforeDestruction() noexcept;
    int CheckUser(const std::string& user, const std::string& password);
    std::string LoginToken() const;

    std::unique_ptr<TAuthDatabase> authDB;
    std::string userName;
    std::string userFullName;
    std::string userId;
    std::string userPerspectiveID;
    std::string userQBID;
    std::string userAccessType;
    std::string userEmail;
    std::string userStatus;
    bool qbEnabled = false;
};

// Publishes IAuthService for the model "Auth"; call once at start-up, before the hosts start.
// Calling it again changes nothing.
void RegisterAuthService();

} // namespace ow::auth
