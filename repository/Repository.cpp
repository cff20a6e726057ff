/*
 * Carries out the early start-up steps against the program folder and the remote repository,
 * handing what it learns along in one RepositoryState. InitRepositoryPaths has to run first, since
 * later steps build their paths and addresses from its texts. LoadRemoteConfig then fills the
 * sections, and PrepareFoldersAndUpdater takes the offered updater version from UpdateSection. A
 * failed download or settings write is logged and reported by value rather than ending the
 * start-up.
 */
#include "repository/Repository.h"

#include <cerrno>
#include <cstring>

#include "platform/ExecutableFile.h"
#include "platform/Files.h"
#include "platform/HttpGet.h"
#include "platform/Log.h"
#include "platform/ProgramFolder.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"
#include "repository/Download.h"
#include "repository/VersionCompare.h"

namespace tessarin {

void InitRepositoryPaths(RepositoryState& state, const Deployment& deployment) {
    state.ProgramFolder = GetProgramFolder(deployment);
    state.RepositoryBaseUrl = deployment.repositoryUrl;
    // The empty test comes first because back() on an empty text is undefined. An address without
    // a closing slash gains one, so "config.json" and "update.exe" can simply be appended.
    if (!state.RepositoryBaseUrl.empty() && state.RepositoryBaseUrl.back() != '/') {
        state.RepositoryBaseUrl += "/";
    }
    state.ConfigUrl = state.RepositoryBaseUrl + "config.json";
}

void LoadRemoteConfig(RepositoryState& state, const Deployment& deployment) {
    // The result is not tested: after a failed fetch RemoteConfig is null, its lookups give the
    // empty text, and parsing that clears the sections of what an earlier run left.
    FetchDocument(state.RemoteConfig, state.ConfigUrl,
                  HttpOptionsFor(deployment, HttpPurpose::RepositoryText));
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
    // With the file present the versions decide: installed "1.9" against offered "1.10" compares 9
    // with 10 and is older. An empty installed text counts as 0, and an empty offer never leads to
    // a download.
    if (!outcome.needed)
        outcome.needed = IsVersionOlder(installed, offered);

    if (configMissing)
        CreateFolder(configFolder);
    if (pluginsMissing)
        CreateFolder(pluginsFolder);
    if (outcome.needed) {
        const HttpOptions options = HttpOptionsFor(deployment, HttpPurpose::Download);
        const Text address = state.RepositoryBaseUrl + "update.exe";
        while (outcome.attempts < kUpdaterAttempts && !outcome.downloaded) {
            ++outcome.attempts;
            // Only a program replaces the updater: an error page served as "update.exe" would
            // leave nothing that can be started.
            Outcome downloaded = DownloadFile(updater, address, options, CheckProgram);
            outcome.downloaded = downloaded.Ok();
            if (!downloaded) {
                LogFailure("download " + address + " (attempt " + ConvertToText(outcome.attempts) +
                               " of " + ConvertToText(kUpdaterAttempts) + ")",
                           downloaded.Reason());
            }
        }
        // The run bits are set once, after the loop. A failure here is only logged, and downloaded
        // stays true.
        if (outcome.downloaded && !SetExecutable(updater))
            LogFailure("make " + updater + " executable", std::strerror(errno));
    }
    search.EndFindFile();
    return outcome;
}

bool RecordProgramVersion(const Deployment& deployment) {
    Outcome written = WriteSetting(deployment, kSettingsFile, "version", "main", kProgramVersion);
    if (!written)
        LogFailure("record the program's version", written.Reason());
    return written.Ok();
}

bool LaunchUpdater(const RepositoryState& state) {
    return RunProgram(state.ProgramFolder + "/update.exe");
}

}  // namespace tessarin
