#pragma once
// PluginKit: the plugin's side of the contract with the host. Plugin libraries link it to build
// their self-description, to keep a settings file and run programs in their own folder, and to
// talk to the host over the local plugin channel. The host links the same code for its Kit.
//
// What the kit remembers is class data, shared by every kit object of one program or plugin
// library: KitInfo (the plugin's own description) and HostConnection (the component connected to
// the host). A plugin library gets its own copy of both.

#include <QPointer>

#include "kit/PluginInfo.h"
#include "platform/Deployment.h"
#include "platform/Types.h"
#include "platform/components/ClientComponent.h"

namespace tessarin {

class PluginKit {
  public:
    // Where the host's local plugin channel listens.
    static constexpr const char* kHostAddress = "127.0.0.1";
    static constexpr int kHostPort = kLocalChannelPort;

    // Nothing to release.
    void Destroy() {}
    // A new kit object; the class data stays shared.
    PluginKit Copy() const { return {}; }

    // Takes info as KitInfo and returns the self-description: an object with the five string
    // members in the order PluginName, Describe, Compiler, Version, PID. When PluginName,
    // Describe, Compiler or Version is empty, returns the empty text and leaves KitInfo as it was
    // (the host then skips the plugin). PID may be empty.
    Text SetInformation(const PluginInfo& info) const;
    // Writes key in section of the INI file at the plugin folder + "/" + file.
    void WriteConfig(const Text& file, const Text& section, const Text& key,
                     const Text& value) const;
    // The value of key in section of that file; empty when the file, section or key is missing.
    Text ReadConfig(const Text& file, const Text& section, const Text& key) const;
    // Starts the program at the plugin folder + "/" + file, by its path, without arguments and
    // without waiting; true when it was started.
    bool RunFile(const Text& file) const;
    // Connects component to the host and registers KitInfo's PluginName on it; true when
    // connected. On success the component becomes HostConnection. Blocks while connecting.
    bool ConnectHost(ClientComponent& component, int port = kHostPort) const;
    // Sends text on HostConnection with "$plugin" set to KitInfo's PluginName (added last, or
    // replaced in place). A text that is not JSON is sent as "null"; a JSON value that is not an
    // object is sent unchanged. Nothing is sent before a successful ConnectHost.
    void SendToHost(const Text& text) const;
    // True when the first dotted version counts as older than the second.
    bool IsVersionOlder(const Text& first, const Text& second) const;

    // The plugin folder: the program folder + "/plugins/" + KitInfo's PluginName.
    static Text PluginFolder();

    static PluginInfo KitInfo;
    static QPointer<ClientComponent> HostConnection;
};

}  // namespace tessarin
