#pragma once
// The fixed values of one deployment of the program. The program builds one from the values
// compiled in at configure time (app/DefaultDeployment); tests build their own, pointing at
// temporary folders and ephemeral ports on 127.0.0.1.

#include <string>

namespace tessarin {

// The port of the host's local plugin channel. Plugins connect to it through the kit, which has
// no deployment of its own, so it is a fixed value of the program.
inline constexpr int kLocalChannelPort = 5701;

struct Deployment {
    std::string repositoryUrl;  // base address of the release repository, ends in "/"
    std::string accountHost;    // host of the account server
    int accountPort = 50083;    // port of the account server
    // Port of the local plugin channel (0: any free port).
    int localChannelPort = kLocalChannelPort;
    int heartbeatIntervalMs = 30000;
    // Scheme and host (with the port) of the three services the main window reaches; the
    // program appends their paths ("/Tessarin/Pages/profile.html", "/g?...", "/acg").
    std::string profilePageAddress;     // the profile web page, over HTTPS
    std::string avatarServiceAddress;   // the QQ avatar service, over HTTP
    std::string pictureServiceAddress;  // the random background picture service, over HTTPS
    std::string rememberKey;            // key text of the remembered-login files
    std::string extraCaFile;            // PEM file trusted besides the system store; empty: none
    std::string programFolder;          // the program folder; empty: the executable's folder
};

}  // namespace tessarin
