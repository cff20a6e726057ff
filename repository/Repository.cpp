#include "repository/Repository.h"

#include "platform/Files.h"
#include "platform/HttpGet.h"
#include "platform/ProgramFolder.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "repository/Download.h"
#include "repository/VersionCompare.h"

namespace tessarin {

void InitRepositoryPaths(RepositoryState& state, const Deployment& deployment) {
    state.ProgramFolder = GetProgramFolder(deployment);
    state.RepositoryBaseUrl = deployment.repositoryUrl;
    if (!state.RepositoryBaseUrl.empty() && state.RepositoryBaseUrl.back() != '/') {
        state.RepositoryBaseUrl += "/";
    }
    state.ConfigUrl = state.RepositoryBaseUrl + "config.json";
}

void LoadRemoteConfig(RepositoryState& state, const Deployment& deployment) {
    Text text = FetchText(state.ConfigUrl, 1, HttpOptionsFor(deployment));
    state.RemoteConfig.Parse(text);
    state.UpdateSection.Parse(state.RemoteConfig.GetText("update", true));
    state.ProgramSection.Parse(state.RemoteConfig.GetText("program", true));
    state.PluginSection.Parse(state.RemoteConfig.GetText("plugin", true));
}

UpdaterOutcome PrepareFoldersAndUpdater(RepositoryState& state, const Deployment& deployment) {
    const Text configFolder = state.ProgramFolder + "/config";
    const Text pluginsFolder = state.ProgramFolder + "/plugins";
    const Text updater = state.ProgramFolder + "/update.exe";

    FileSearch search;
    bool configMissing = search.FindFile(configFolder, EntryKind::Folder).empty();
    bool pluginsMissing = search.FindFile(pluginsFolder, EntryKind::Folder).empty();
    UpdaterOutcome outcome;
    outcome.needed = search.FindFile(updater, EntryKind::File).empty();
    Text installed = ReadSetting(deployment, kSettingsFile, "version", "update");
    Text offered = state.UpdateSection.GetText("update");
    if (!outcome.needed)
        outcome.needed = IsVersionOlder(installed, offered);

    if (configMissing)
        CreateFolder(configFolder);
    if (pluginsMissing)
        CreateFolder(pluginsFolder);
    if (outcome.needed) {
        HttpOptions options = HttpOptionsFor(deployment);
        while (outcome.attempts < kUpdaterAttempts && !outcome.downloaded) {
            ++outcome.attempts;
            outcome.downloaded =
                DownloadFile(updater, state.RepositoryBaseUrl + "update.exe", options);
        }
        if (outcome.downloaded)
            SetExecutable(updater);
    }
    search.EndFindFile();
    return outcome;
}

bool RecordProgramVersion(const Deployment& deployment) {
    return WriteSetting(deployment, kSettingsFile, "version", "main", kProgramVersion);
}

bool LaunchUpdater(const RepositoryState& state) {
    return RunProgram(state.ProgramFolder + "/update.exe");
}

}  // namespace tessarin
