// The web-app host alone, for the load benchmark: serves a folder at a url until SIGINT/SIGTERM.
//   ow_load_host URL FOLDER [CERTIFICATE KEY]   prints "listening <port>" once it accepts requests;
//                                               an https URL is served with the two PEM files
//   ow_load_host --free-port  prints a loopback port that is free at this moment
// OW_IO_THREADS overrides the listener's I/O thread count (the web-app host has no workers).
#include "config/ServerConfig.h"
#include "hosting/AppServerModule.h"
#include "platform/http/listener/ListenerSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string JsonString(const std::string& AText)
{
    std::string out = "\"";
    for (char c : AText) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--free-port") {
        const int port = FreePort();
        std::printf("%d\n", port);
        return port > 0 ? 0 : 1;
    }
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL FOLDER [CERTIFICATE KEY] | --free-port\n", argv[0]);
        return 2;
    }
    try {
        // Block the stop signals before any listener thread exists, so that only sigwait sees them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        auto settings = ow::http::ListenerSettings();
        if (const char* io = std::getenv("OW_IO_THREADS"))
            settings.IoThreads = static_cast<unsigned>(std::atoi(io));
        ow::http::SetListenerSettings(settings);

        const auto configFile = std::filesystem::temp_directory_path() / ("ow_load_host-" + std::to_string(::getpid()) + ".json");
        {
            std::ofstream config(configFile);
            config << "{\"webAppFolder\": " << JsonString(argv[2]);
            if (argc == 5)
                config << ", \"tlsCertificateFile\": " << JsonString(argv[3])
                       << ", \"tlsPrivateKeyFile\": " << JsonString(argv[4]);
            config << "}";
        }
        ow::config::serverConfig = std::make_unique<ow::config::TServerConfig>();
        ow::config::LoadServerConfig(configFile.string());
        std::filesystem::remove(configFile);

        int signal = 0;
        {
            ow::hosting::TAppServerModule host;
            host.StartAppServer(argv[1]);
            std::printf("listening %u\n", unsigned(host.HttpDispatcher.Port()));
            std::fflush(stdout);
            sigwait(&stopSignals, &signal);
        }
        ow::config::serverConfig.reset();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ow_load_host: %s\n", error.what());
        return 1;
    }
}
