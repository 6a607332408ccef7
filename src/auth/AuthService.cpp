/*
 * Checks a login against the users table and answers with a signed token, and compares the browser
 * client's version with the configured one. Login runs CheckUser, which fills the user fields on
 * success, then reads the Quickbooks switch, and LoginToken turns both into claims. Refused logins
 * answer 401 and failures around the database 500, with the details kept to the log.
 */
#include "auth/AuthService.h"

#include "auth/DatabaseHelpers.h"
#include "config/ServerConfig.h"
#include "logging/Logger.h"
#include "platform/crypto/ConstantTime.h"
#include "platform/crypto/Guid.h"
#include "platform/crypto/JwsSigner.h"
#include "platform/crypto/Sha512.h"
#include "platform/ini/IniFile.h"
#include "platform/service/HttpException.h"
#include "platform/service/ServiceContract.h"
#include "platform/system/ExecutablePath.h"
#include "platform/system/LogSafeText.h"

#include <boost/json/parse.hpp>

#include <chrono>

namespace ow::auth {

namespace {

// 1440 minutes of 60 seconds: 86400 seconds, one day.
constexpr std::int64_t TokenLifetimeSeconds = 1440 * 60;

// The settings file named after the executable ("OrdanawebServer.ini").
ini::TIniFile MainSettings()
{
    return ini::TIniFile(ChangeFileExt(ExeFilePath(), ".ini"));
}

// A user name as it appears in a log line: in double quotes, made safe for the log.
std::string Quoted(const std::string& AName)
{
    return "\"" + LogSafe(AName) + "\"";
}

void Log(std::int32_t ALevel, const std::string& AText)
{
    logging::Logger()->Log(ALevel, AText);
}

} // namespace

TAuthService::TAuthService()
{
    AfterConstruction();
}

TAuthService::~TAuthService()
{
    BeforeDestruction();
}

void TAuthService::AfterConstruction()
{
    // A failed connect does not arrive here, since TAuthDatabase logs it and carries on; a failure
    // while loading its settings does.
    try {
        authDB = std::make_unique<TAuthDatabase>();
    } catch (const std::exception& error) {
        Log(1, std::string("Error when creating the Auth database: ") + error.what());
        throw service::EHttpException(500, "Unable to create Auth database: A Vontrel Server Error has occured!");
    }
}

void TAuthService::BeforeDestruction() noexcept
{
    authDB.reset();
}

std::string TAuthService::Login(const std::string& user, const std::string& password)
{
    Log(3, "AuthService.Login - User: " + Quoted(user));
    int userState = BadPassword;
    // An exception from the query or from reading its columns becomes a 500, so that a database
    // failure is not taken for wrong credentials. The handler throws, so the switch below sees
    // only what CheckUser returned.
    try {
        userState = CheckUser(user, password);
    } catch (const std::exception& error) {
        Log(1, std::string("Login failed due to database error: ") + error.what());
        throw service::EHttpException(500, "Login failed: Unable to connect to the database.");
    }
    switch (userState) {
    case NoSuchUser:
        Log(2, "Login Error: User does not exist!");
        throw service::EHttpUnauthorized("User does not exist!");
    case NotActive:
        Log(2, "Login Error: User not active!");
        throw service::EHttpUnauthorized("User not active!");
    case BadPassword:
        Log(2, "Login Error: Invalid username or password");
        throw service::EHttpUnauthorized("Invalid username or password");
    // Accepted is the one state that gets past the switch.
    default:
        break;
    }
    // Must come before LoginToken, which copies the member into the "qb_enabled" claim.
    qbEnabled = MainSettings().ReadBool("Quickbooks", "Enabled", false);
    return LoginToken();
}

// Looks the user up and compares the password hash. The user fields are set only when the result
// is Accepted, so LoginToken has nothing to work with after any other result.
int TAuthService::CheckUser(const std::string& user, const std::string& password)
{
    Log(1, "AuthService.CheckUser - User: " + Quoted(user));
    db::TDbQuery& uq = authDB->uq;
    DoQuery(uq, "SELECT * FROM users WHERE USER_NAME = :USER_NAME", {{"USER_NAME", user}});
    // No row means no such user. Otherwise the first row decides, and the query is not moved on to
    // another.
    if (uq.Eof())
        return NoSuchUser;
    // Status before password: an inactive user learns nothing about the password.
    if (uq.AsString("STATUS") != "ACTIVE")
        return NotActive;
    // The hash covers the NAME column, not USER_NAME, followed directly by the password: NAME
    // "Ann" with password "pw" hashes "Annpw". A change of NAME therefore needs a newly computed
    // PASSWORD, or the user can no longer log in.
    const std::string checkString = crypto::Sha512Hex(uq.AsString("NAME") + password);
    // The time this comparison takes does not tell how much of the hash matched.
    if (!crypto::ConstantTimeEquals(uq.AsString("PASSWORD"), checkString))
        return BadPassword;

    // Keeps the name as the caller gave it; the fields after it come from the row.
    userName = user;
    userFullName = uq.AsString("NAME");
    userId = uq.AsString("USER_ID");
    userStatus = uq.AsString("STATUS");
    userPerspectiveID = uq.AsString("PERSPECTIVE_ID");
    userEmail = uq.AsString("EMAIL");
    userQBID = uq.AsString("QB_ID");
    userAccessType = uq.AsString("ACCESS_TYPE");
    Log(1, "AuthDB.SetLoginAuditEntry: " + Quoted(user));
    return Accepted;
}

std::string TAuthService::LoginToken() const
{
    // One clock reading in Unix seconds serves both times, so they lie exactly one lifetime apart:
    // "iat" 1000 gives "exp" 87400.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    boost::json::object claims;
    claims["jti"] = crypto::NewGuid();
    claims["iat"] = now;
    claims["exp"] = now + TokenLifetimeSeconds;
    claims["user_name"] = userName;
    claims["user_fullname"] = userFullName;
    claims["user_id"] = userId;
    claims["user_perspective_id"] = userPerspectiveID;
    claims["user_status"] = userStatus;
    claims["user_email"] = userEmail;
    claims["user_qb_id"] = userQBID;
    claims["user_access_type"] = userAccessType;
    claims["qb_enabled"] = qbEnabled;
    const std::string secret = config::serverConfig ? config::serverConfig->jwtTokenSecret() : std::string();
    // Read once: the signer then takes the claims as they are, without reading them back.
    static const boost::json::object header = boost::json::parse(crypto::JwtHs256Header).as_object();
    return crypto::JwsSign(header, claims, secret);
}

boost::json::object TAuthService::VerifyVersion(const std::string& ClientVersion)
{
    // The versions are compared as exact text, so "1.0" and "1.00" differ. With "1.3" configured,
    // a client sending "1.2" gets that version and the reload message, while a client sending
    // "1.3" gets the version alone. An empty setting is reported as an error whatever the client
    // sends.
    boost::json::object result;
    const std::string webClientVersion = MainSettings().ReadString("Settings", "webClientVersion", "");
    result["webClientVersion"] = webClientVersion;
    if (webClientVersion.empty())
        result["error"] = "webClientVersion is not configured.";
    else if (ClientVersion != webClientVersion)
        result["error"] = "Your browser is running an old version of the app.\r\nPlease click below to reload.";
    return result;
}

void RegisterAuthService()
{
    // The initializer of a local static runs once, even when threads race for it, so later calls
    // skip the registration. The quoted parameter names follow the order of each method's
    // parameters, and the factory builds a fresh service each time it is called.
    static const bool registered = [] {
        service::TServiceContract<IAuthService>("IAuthService", "Auth")
            .Operation<&IAuthService::Login>("Login", {"user", "password"})
            .Operation<&IAuthService::VerifyVersion>("VerifyVersion", {"ClientVersion"})
            .Register([] { return std::make_unique<TAuthService>(); });
        return true;
    }();
    (void)registered;
}

} // namespace ow::auth
