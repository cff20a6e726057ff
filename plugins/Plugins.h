#pragma once
// The plugins' part of the program state and the operations that discover, load, update, run and
// free the plugin libraries under the program folder's plugins folder.

#include <functional>
#include <optional>
#include <vector>

#include "json/JsonObject.h"
#include "kit/PluginInfo.h"
#include "platform/Deployment.h"
#include "platform/Types.h"
#include "plugins/LibraryCaller.h"

namespace tessarin {

struct RepositoryState;
class PluginKit;

// One loaded plugin.
struct PluginRecord {
    Text Folder;            // name of the plugin's folder under plugins
    Text File;              // Folder + ".tqr.dll"
    ModuleHandle Module{};  // the loaded library; null after a reload that failed
    Text PluginName;        // the five texts of the self-description
    Text Describe;
    Text Compiler;
    Text Version;
    Text PID;
    bool MatchesRegistry = false;  // the registry names PID for PluginName
    int Spare = 0;
    bool UpdateAvailable = false;  // the repository names a newer version

    PluginInfo Info() const { return {PluginName, Describe, Compiler, Version, PID}; }
};

struct PluginsState {
    Text PluginsFolder;         // ProgramFolder + "/plugins/"
    JsonObject PluginRegistry;  // the parsed "plugin/PID.json"
    LibraryCaller Libraries;
    std::vector<PluginRecord> Plugins;  // in load order; index 1 is the first
    bool RestartDone = false;           // Restart has run in this run of the program

    // Releases the texts, the registry and the records; the libraries stay as they are (the
    // program frees them when leaving, before this runs).
    void Release() {
        PluginsFolder.clear();
        PluginRegistry.Destroy();
        Plugins.clear();
    }
};

// What the plugin operations use from the rest of the program.
struct PluginHost {
    const RepositoryState& repository;
    const Deployment& deployment;
    const PluginKit& kit;
    // Unloads the windows where loaded and runs the start-up again, nested. Unset: the restart
    // frees the plugins and does nothing further.
    std::function<void()> startOver;
};

// Loads every plugin under ProgramFolder + "/plugins/", checks the repository for newer
// versions, downloads them and, when it found any, restarts once per run of the program.
void LoadPlugins(PluginsState& state, const PluginHost& host);
// Frees every plugin library in list order and empties the list.
void UnloadPlugins(PluginsState& state);
// Appends the sub-folders of folder (names, or with withPath folder + "/" + name), sorted
// byte-wise so the load order does not depend on the file system; the number the list then holds.
int ListSubfolders(const Text& folder, std::vector<Text>& names, bool withPath = false);
// Flags the plugin at index (1-based), or every plugin, whose Version is older than the one the
// repository names, downloading each at once when asked; true when any was older.
bool CheckPluginUpdates(PluginsState& state, const PluginHost& host,
                        std::optional<int> index = std::nullopt, bool downloadAtOnce = false);
// Downloads and reloads the flagged plugins chosen by index, else by name or PID (the first
// match), else all of them. The file is replaced atomically; a failed download keeps it.
void DownloadPluginUpdate(PluginsState& state, const PluginHost& host,
                          std::optional<Text> name = std::nullopt,
                          std::optional<Text> pid = std::nullopt,
                          std::optional<int> index = std::nullopt);
// Frees the plugins and runs the start-up again; does nothing after its first run.
void Restart(PluginsState& state, const PluginHost& host);
// Runs the plugin at index, else the first whose PluginName equals name or whose PID equals pid;
// true when its "main" returned 1.
bool RunPlugin(PluginsState& state, std::optional<Text> name = std::nullopt,
               std::optional<Text> pid = std::nullopt, std::optional<int> index = std::nullopt);
// The title of the message box that shows the version table.
inline constexpr const char* kVersionTableTitle = "Table of Plugins Version";
// The version table: PluginName + ": " + Version + CR LF per plugin, in list order.
Text PluginVersionTable(const PluginsState& state);

}  // namespace tessarin
