/*
 * Builds the server configuration from built-in defaults overlaid with a JSON file and publishes
 * it through the global serverConfig. LoadServerConfig reads and decodes the file, lets
 * ReadServerConfigJson fill a fresh object, and swaps that in only once everything has succeeded.
 * It then logs the values in force from whatever serverConfig holds, so a configuration must
 * already be set when the file is absent. The token secret and the admin password are logged as a
 * fixed mask.
 */
#include "config/ServerConfig.h"

#include "config/ConfigText.h"
#include "logging/Logger.h"
#include "platform/system/Exceptions.h"
#include "platform/system/ExecutablePath.h"

#include <boost/json.hpp>

#include <cctype>
#include <filesystem>
#include <string_view>

namespace ow::config {

const char* const DefaultServerUrl = "http://localhost:2004/Vontrel/";
std::unique_ptr<TServerConfig> serverConfig;

namespace {

const char* const SecretMask = "xxxxxxxx";

void Log(const std::string& AText)
{
    logging::Logger()->Log(1, AText);
}

// Compares values, not their source: a file that spells out webAppFolder as "static" is still
// tagged [default].
std::string Tag(const std::string& AValue, const char* ADefault)
{
    return AValue == ADefault ? " [default]" : " [from config]";
}

} // namespace

TServerConfig::TServerConfig()
{
    Log("--TServerConfig.Create - start");
    Furl = DefaultServerUrl;
    FjwtTokenSecret = OW_DEFAULT_JWT_SECRET;
    FadminPassword = OW_DEFAULT_ADMIN_PASSWORD;
    FwebAppFolder = "static";
    FreportsFolder = "static/";
    // This is the global configuration, not the object under construction, so a reload logs the
    // old values here and the first construction logs "null".
    Log("--ServerConfigSerialize: " + (serverConfig ? serverConfig->MaskedJson() : std::string("null")));
    Log("--TServerConfig.Create - end");
}

std::string TServerConfig::MaskedJson() const
{
    boost::json::object json;
    json["url"] = Furl;
    json["jwtTokenSecret"] = SecretMask;
    json["adminPassword"] = SecretMask;
    json["webAppFolder"] = FwebAppFolder;
    json["reportsFolder"] = FreportsFolder;
    return boost::json::serialize(json);
}

bool TServerConfig::UsesTls() const noexcept
{
    constexpr std::string_view scheme = "https:";
    if (Furl.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(Furl[i])) != scheme[i])
            return false;
    return true;
}

std::string ExeRelativePath(const std::string& APath, const std::string& AExeFolder)
{
    // With the folder "/opt/ow/", "cert.pem" becomes "/opt/ow/cert.pem". An empty path stays
    // empty, so an unset file does not turn into the folder itself.
    if (APath.empty() || APath.front() == '/')
        return APath;
    return AExeFolder + APath;
}

void ReadServerConfigJson(TServerConfig& AConfig, const std::string& AText)
{
    boost::system::error_code error;
    boost::json::value json = boost::json::parse(AText, error);
    if (error)
        throw EConfigError("Invalid JSON in the configuration file: " + error.message());
    if (!json.is_object())
        throw EConfigError("The configuration file does not hold a JSON object");
    // Pairs each JSON key with the private field it fills, which this function may reach as a
    // friend of the class. A new string setting needs a row here to be read.
    const std::pair<const char*, std::string*> members[] = {
        {"url", &AConfig.Furl},
        {"jwtTokenSecret", &AConfig.FjwtTokenSecret},
        {"adminPassword", &AConfig.FadminPassword},
        {"webAppFolder", &AConfig.FwebAppFolder},
        {"reportsFolder", &AConfig.FreportsFolder},
        {"tlsCertificateFile", &AConfig.FtlsCertificateFile},
        {"tlsPrivateKeyFile", &AConfig.FtlsPrivateKeyFile},
    };
    // An absent member keeps its default and an unknown one is ignored, but null or a number
    // fails. Fields are assigned one by one, so a failure can leave AConfig partly filled; pass an
    // object that is not in use yet.
    for (auto [name, field] : members) {
        const boost::json::value* value = json.as_object().if_contains(name);
        if (!value)
            continue;
        if (!value->is_string())
            throw EConfigError(std::string("The configuration member \"") + name + "\" is not a JSON string");
        *field = std::string(value->as_string());
    }
}

void LoadServerConfig()
{
    LoadServerConfig(ChangeFileExt(ExeFilePath(), ".json"));
}

void LoadServerConfig(const std::string& AConfigFile)
{
    Log("--LoadServerConfig - start");
    Log("-- Config file: " + AConfigFile);
    // With an error code, exists does not throw: a path that cannot be examined counts as not
    // found.
    std::error_code ignored;
    if (std::filesystem::exists(AConfigFile, ignored)) {
        Log("-- Config file found.");
        std::string text = DecodeConfigText(ReadConfigFile(AConfigFile));
        auto localConfig = std::make_unique<TServerConfig>();
        ReadServerConfigJson(*localConfig, text);
        Log("-- localConfig loaded from config file");
        // Destroys the old configuration, and with it whatever references its getters, such as
        // url(), have handed out.
        serverConfig.reset();
        Log("-- serverConfig.Free - called");
        serverConfig = std::move(localConfig);
        Log("-- serverConfig := localConfig - called");
    } else {
        Log("-- Config file not found.");
    }

    const TServerConfig& config = *serverConfig;
    Log("--- Server Config Values ---");
    Log("-- url: " + config.url() + Tag(config.url(), DefaultServerUrl));
    Log(std::string("-- adminPassword: ") + SecretMask + Tag(config.adminPassword(), OW_DEFAULT_ADMIN_PASSWORD));
    Log(std::string("-- jwtTokenSecret: ") + SecretMask + Tag(config.jwtTokenSecret(), OW_DEFAULT_JWT_SECRET));
    Log("-- webAppFolder: " + config.webAppFolder() + Tag(config.webAppFolder(), "static"));
    if (config.UsesTls()) {  // the files' names only, as configured; an http url ignores them
        Log("-- tlsCertificateFile: " + config.tlsCertificateFile());
        Log("-- tlsPrivateKeyFile: " + config.tlsPrivateKeyFile());
    }
    Log("-- serverConfig.reportsFolder: " + config.reportsFolder());
    Log("--LoadServerConfig - end");
}

} // namespace ow::config
