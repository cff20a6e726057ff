#include "kit/PluginKit.h"

#include "json/JsonObject.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/RunProgram.h"
#include "repository/VersionCompare.h"

namespace tessarin {

PluginInfo PluginKit::KitInfo;
QPointer<ClientComponent> PluginKit::HostConnection;

namespace {

Text PluginFilePath(const Text& file) {
    return PluginKit::PluginFolder() + "/" + file;
}

}  // namespace

Text PluginKit::PluginFolder() {
    // A plugin library cannot see the host's deployment. It runs inside the host process, so the
    // program folder is the host executable's: what GetProgramFolder gives for the deployment
    // the program is built with.
    return ExecutableFolder() + "/plugins/" + KitInfo.PluginName;
}

Text PluginKit::SetInformation(const PluginInfo& info) const {
    // Ending the process here would end the host the library runs in; an empty description
    // makes the host skip the plugin instead.
    if (info.PluginName.empty() || info.Describe.empty() || info.Compiler.empty() ||
        info.Version.empty()) {
        return {};
    }
    KitInfo = info;
    JsonObject document;
    document.SetText("PluginName", info.PluginName);
    document.SetText("Describe", info.Describe);
    document.SetText("Compiler", info.Compiler);
    document.SetText("Version", info.Version);
    document.SetText("PID", info.PID);
    return document.ToText();
}

void PluginKit::WriteConfig(const Text& file, const Text& section, const Text& key,
                            const Text& value) const {
    WriteIniValue(PluginFilePath(file), section, key, value);
}

Text PluginKit::ReadConfig(const Text& file, const Text& section, const Text& key) const {
    return ReadIniValue(PluginFilePath(file), section, key);
}

bool PluginKit::RunFile(const Text& file) const {
    return RunProgram(PluginFilePath(file));
}

bool PluginKit::ConnectHost(ClientComponent& component, int port) const {
    if (!component.ClientConnect(kHostAddress, port))
        return false;
    HostConnection = &component;
    JsonObject registration;
    registration.SetText("$plugin", KitInfo.PluginName);
    registration.SetText("target", "client");
    registration.SetText("local_mode", "$connect");
    component.ClientSend(registration.ToText());
    return true;
}

void PluginKit::SendToHost(const Text& text) const {
    if (!HostConnection)
        return;
    JsonObject message;
    message.Parse(text);
    if (message.GetType() == JsonObject::kTypeObject) {
        message.SetText("$plugin", KitInfo.PluginName);
    }
    HostConnection->ClientSend(message.ToText());
}

bool PluginKit::IsVersionOlder(const Text& first, const Text& second) const {
    return tessarin::IsVersionOlder(first, second);
}

}  // namespace tessarin
