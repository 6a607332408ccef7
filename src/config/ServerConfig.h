#pragma once
#include <memory>
#include <string>

namespace ow::config {

// Under which url the servers listen, which secret signs the login tokens, and where the web
// client's files are. Read-only once the servers run.
class TServerConfig {
public:
    // The built-in defaults; logs its construction, with the configuration in force so far.
    TServerConfig();

    const std::string& url() const noexcept { return Furl; }
    const std::string& jwtTokenSecret() const noexcept { return FjwtTokenSecret; }
    const std::string& adminPassword() const noexcept { return FadminPassword; }
    const std::string& webAppFolder() const noexcept { return FwebAppFolder; }
    const std::string& reportsFolder() const noexcept { return FreportsFolder; }
    // The PEM files an https url is served with, as configured (see ExeRelativePath); an http
    // url ignores them. Empty unless the file names them.
    const std::string& tlsCertificateFile() const noexcept { return FtlsCertificateFile; }
    const std::string& tlsPrivateKeyFile() const noexcept { return FtlsPrivateKeyFile; }
    // Whether the url's scheme is https.
    bool UsesTls() const noexcept;

    // Compact JSON of the five members of the original file format, secrets shown as "xxxxxxxx".
    std::string MaskedJson() const;

private:
    friend void ReadServerConfigJson(TServerConfig& AConfig, const std::string& AText);

    std::string Furl;
    std::string FjwtTokenSecret;
    std::string FadminPassword;
    std::string FwebAppFolder;
    std::string FreportsFolder;
    std::string FtlsCertificateFile;
    std::string FtlsPrivateKeyFile;
};

// APath as a configured file is opened: unchanged when absolute (or empty), else below AExeFolder
// (which ends in "/"), so that a copy of the program in another folder finds its own files.
std::string ExeRelativePath(const std::string& APath, const std::string& AExeFolder);

extern const char* const DefaultServerUrl;

// The process-wide configuration; empty before the first start-up tick.
extern std::unique_ptr<TServerConfig> serverConfig;

// Replaces serverConfig by the JSON file beside the executable (its path with ".json"), when there
// is one, and logs every value in force. Fails on a file that cannot be read or parsed, leaving
// serverConfig as it was.
void LoadServerConfig();
void LoadServerConfig(const std::string& AConfigFile);

} // namespace ow::config
