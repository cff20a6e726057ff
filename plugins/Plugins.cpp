/*
 * Loads the library in each plugin folder, reads the description it gives of itself, updates it
 * from the repository and runs it on request. LoadPlugins fills state.Plugins folder by folder,
 * lets CheckPluginUpdates fetch newer versions at once and, if any was offered, calls Restart,
 * which unloads everything and invokes host.startOver. The records hold the open module handles,
 * so they are closed before the list is cleared. RestartDone allows one restart per state, even if
 * startOver leads back to LoadPlugins.
 */
#include "plugins/Plugins.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "kit/PluginKit.h"
#include "platform/ExecutableFile.h"
#include "platform/Log.h"
#include "repository/Download.h"
#include "repository/RepositoryState.h"

namespace tessarin {
namespace {

constexpr const char* kLibraryEnding = ".tqr.dll";

// Indexes count from 1: with 3 plugins, 1 to 3 are valid. Testing the lower bound first keeps a
// negative index from becoming a huge size_t.
bool IndexInRange(const PluginsState& state, int index) {
    return index >= 1 && static_cast<size_t>(index) <= state.Plugins.size();
}

// The first plugin whose PluginName equals name or whose PID equals pid; an omitted one is not
// compared. Null when none matches.
PluginRecord* FindPlugin(PluginsState& state, const std::optional<Text>& name,
                         const std::optional<Text>& pid) {
    // One matching field is enough, and list order decides: an earlier plugin that matches by pid
    // wins over a later one that matches by name.
    for (PluginRecord& record : state.Plugins) {
        if (name && record.PluginName == *name)
            return &record;
        if (pid && record.PID == *pid)
            return &record;
    }
    return nullptr;
}

// Why a library gave no description that parses.
Text DescriptionFailure(const PluginsState& state, ModuleHandle module, const Text& information) {
    // Meant for use after a failed parse: the last reason is what remains once a missing export
    // and an empty text are ruled out.
    if (!state.Libraries.HasExport(module, "information"))
        return "its library has no export \"information\"";
    if (information.empty())
        return "its \"information\" gives no description";
    return "its description does not parse as a JSON document";
}

}  // namespace

void LoadPlugins(PluginsState& state, const PluginHost& host) {
    JsonObject description;
    // Closes and drops what an earlier load left, so loading again does not list a plugin twice.
    UnloadPlugins(state);
    state.PluginsFolder = host.repository.ProgramFolder + "/plugins/";

    // Fetched before the folders are read, because each record is compared with the registry as it
    // is built.
    FetchDocument(state.PluginRegistry, host.repository.RepositoryBaseUrl + "plugin/PID.json",
                  HttpOptionsFor(host.deployment, HttpPurpose::RepositoryText));

    std::vector<Text> folders;
    ListSubfolders(state.PluginsFolder, folders);
    for (const Text& folder : folders) {
        PluginRecord record;
        record.Folder = folder;
        // A folder named abc must hold abc.tqr.dll.
        record.File = folder + kLibraryEnding;
        Result<ModuleHandle> module =
            state.Libraries.Load(state.PluginsFolder + record.Folder + "/" + record.File);
        if (!module) {
            LogFailure("skip plugin folder " + folder, module.Reason());
            continue;
        }
        record.Module = *module;
        // A library whose description does not parse stays loaded: its code may still be in
        // use (threads or handlers it set up while loading), so freeing it is not safe.
        const Text information = state.Libraries.CallTextExport(record.Module, "information");
        if (!description.Parse(information)) {
            LogFailure("skip plugin folder " + folder,
                       DescriptionFailure(state, record.Module, information));
            // The record is dropped with its handle before it reaches the list, so UnloadPlugins
            // will not close this library.
            continue;
        }
        record.PluginName = description.GetText("PluginName");
        record.Describe = description.GetText("Describe");
        record.Compiler = description.GetText("Compiler");
        record.Version = description.GetText("Version");
        record.PID = description.GetText("PID");
        // The registry maps a plugin's name to its PID. The result is only noted in the record; a
        // plugin that differs is still added.
        record.MatchesRegistry = state.PluginRegistry.GetText(record.PluginName) == record.PID;
        state.Plugins.push_back(std::move(record));
    }

    if (CheckPluginUpdates(state, host, std::nullopt, true) && !state.RestartDone) {
        Restart(state, host);
    }
}

// Pointers and references to records are invalid after this. A record whose reload failed holds a
// null handle, which CloseLibrary ignores.
void UnloadPlugins(PluginsState& state) {
    for (const PluginRecord& record : state.Plugins)
        state.Libraries.CloseLibrary(record.Module);
    state.Plugins.clear();
}

int ListSubfolders(const Text& folder, std::vector<Text>& names, bool withPath) {
    // Ends the folder in exactly one added slash if it had none, so that names can be appended to
    // it when withPath is set.
    Text base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::vector<Text> found;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            // The entry type spares a stat per entry; links and file systems that give no
            // type are looked at relative to the open folder (a link counts as its target).
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat info {};
                isFolder =
                    ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
            }
            if (isFolder)
                found.emplace_back(name);
        }
        ::closedir(dir);
    }
    // Byte order, so that the load order does not depend on the file system.
    std::sort(found.begin(), found.end());
    for (Text& name : found)
        names.push_back(withPath ? base + name : std::move(name));
    // Counts the whole list, including names the caller had in it before the call. A folder that
    // cannot be opened adds nothing.
    return static_cast<int>(names.size());
}

bool CheckPluginUpdates(PluginsState& state, const PluginHost& host, std::optional<int> index,
                        bool downloadAtOnce) {
    // Counts from 1 so that i can be handed on as a plugin index. With no plugins, last is 0 and
    // the loop does not run.
    size_t first = 1;
    size_t last = state.Plugins.size();
    if (index) {
        if (!IndexInRange(state, *index))
            return false;
        first = last = static_cast<size_t>(*index);
    }
    bool found = false;
    for (size_t i = first; i <= last; ++i) {
        PluginRecord& record = state.Plugins[i - 1];
        const Text offered = host.repository.PluginSection.GetText(record.PluginName + ".version");
        if (!host.kit.IsVersionOlder(record.Version, offered))
            continue;
        // Set before the download, because DownloadPluginUpdate passes over records without this
        // mark.
        record.UpdateAvailable = true;
        if (downloadAtOnce) {
            DownloadPluginUpdate(state, host, std::nullopt, std::nullopt, static_cast<int>(i));
        }
        found = true;
    }
    // True means that a newer version was offered, not that its download succeeded.
    return found;
}

void DownloadPluginUpdate(PluginsState& state, const PluginHost& host, std::optional<Text> name,
                          std::optional<Text> pid, std::optional<int> index) {
    // An index takes precedence over name and pid, and an index out of range selects nothing. With
    // none of the three given, all plugins are candidates. The pointers stay valid because the
    // loop below neither adds nor removes records.
    std::vector<PluginRecord*> chosen;
    if (index) {
        if (IndexInRange(state, *index))
            chosen.push_back(&state.Plugins[*index - 1]);
    } else if (name || pid) {
        if (PluginRecord* record = FindPlugin(state, name, pid))
            chosen.push_back(record);
    } else {
        for (PluginRecord& record : state.Plugins)
            chosen.push_back(&record);
    }
    for (PluginRecord* record : chosen) {
        if (!record->UpdateAvailable)
            continue;
        const Text address =
            host.repository.RepositoryBaseUrl + "plugin/" + record->Folder + "/" + record->File;
        const Text path =
            host.repository.ProgramFolder + "/plugins/" + record->Folder + "/" + record->File;
        // Freed first so that the reload below maps the new file, not the old image.
        state.Libraries.CloseLibrary(record->Module);
        // Cleared at once, so the record does not keep a handle that has been closed.
        record->Module = nullptr;
        // Only a library replaces a library: an error page in its place would never load again,
        // and so never be updated again.
        Outcome downloaded =
            DownloadFile(path, address, HttpOptionsFor(host.deployment, HttpPurpose::Download),
                         CheckSharedLibrary);
        if (!downloaded)
            LogFailure("update plugin " + record->Folder + " from " + address, downloaded.Reason());
        // Runs after a failed download as well, so that whatever library is at path is put back in
        // use.
        Result<ModuleHandle> module = state.Libraries.Load(path);
        if (!module)
            LogFailure("reload plugin " + record->Folder, module.Reason());
        // If the reload fails, the plugin stays listed with a null handle, and RunPlugin returns
        // false for it.
        record->Module = module.ValueOr(nullptr);
    }
}

void Restart(PluginsState& state, const PluginHost& host) {
    if (state.RestartDone)
        return;
    // Set before startOver is called, so a call to Restart from within it returns at once.
    state.RestartDone = true;
    // All records are gone from here on, so a caller must not use one it looked up before.
    UnloadPlugins(state);
    if (host.startOver)
        host.startOver();
}

bool RunPlugin(PluginsState& state, std::optional<Text> name, std::optional<Text> pid,
               std::optional<int> index) {
    PluginRecord* record = nullptr;
    if (index) {
        if (!IndexInRange(state, *index))
            return false;
        record = &state.Plugins[*index - 1];
    } else {
        // Finds nothing when both name and pid are omitted, and the function then returns false.
        record = FindPlugin(state, name, pid);
    }
    if (record == nullptr)
        return false;
    // Only a result of exactly 1 counts as success. A null handle or a missing "main" gives 0 and
    // so false.
    return state.Libraries.CallIntExport(record->Module, "main") == 1;
}

// Lists plugins in load order: one named Clock at version 1.2 gives "Clock: 1.2" and a CR LF. The
// last line ends the same way, and no plugins give an empty text.
Text PluginVersionTable(const PluginsState& state) {
    Text table;
    for (const PluginRecord& record : state.Plugins) {
        table += record.PluginName + ": " + record.Version + "\r\n";
    }
    return table;
}

}  // namespace tessarin
