#pragma once
// The first five steps of the start-up: paths, the release description, the folders, the
// updater, the version record and the updater's launch.

#include "platform/Deployment.h"
#include "repository/RepositoryState.h"

namespace tessarin {

// How many times the updater's download is tried before the start-up goes on without it.
inline constexpr int kUpdaterAttempts = 5;

// Sets ProgramFolder, RepositoryBaseUrl (the deployment's, given a closing "/" when it lacks
// one) and ConfigUrl.
void InitRepositoryPaths(RepositoryState& state, const Deployment& deployment);

// Fetches and parses "config.json" into RemoteConfig and its members "update", "program" and
// "plugin" into the three sections. A failed fetch or bad JSON leaves null documents, on which
// every lookup gives the empty text.
void LoadRemoteConfig(RepositoryState& state, const Deployment& deployment);

// What PrepareFoldersAndUpdater did.
struct UpdaterOutcome {
    bool needed = false;      // the updater was missing or older than the offered one
    int attempts = 0;         // downloads tried
    bool downloaded = false;  // a new "update.exe" was written
};

// Creates the config and plugins folders when missing, and downloads "update.exe" (up to
// kUpdaterAttempts tries, stopping at the first success) when it is missing or its version in
// the settings ("version"/"update") is older than the one "config.json" offers. All tests happen
// before anything is created or downloaded. A downloaded updater gets its run bits.
UpdaterOutcome PrepareFoldersAndUpdater(RepositoryState& state, const Deployment& deployment);

// Writes kProgramVersion as "version"/"main" of the settings file; true when written.
bool RecordProgramVersion(const Deployment& deployment);

// Starts the program folder's "update.exe" by its full path, without arguments, and does not
// wait for it; true when it was started. A missing or unstartable file fails silently.
bool LaunchUpdater(const RepositoryState& state);

}  // namespace tessarin
