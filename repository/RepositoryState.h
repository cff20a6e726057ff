#pragma once
// What the start-up knows about the program folder and the remote repository. Each run of the
// start-up sets the texts anew and parses the documents again in place.

#include "json/JsonObject.h"
#include "platform/Types.h"
#include "repository/ProgramVersion.h"

namespace tessarin {

struct RepositoryState {
    Text ProgramFolder;         // GetProgramFolder of the deployment, without a trailing "/"
    Text RepositoryBaseUrl;     // the repository's base address, ending in "/"
    Text ConfigUrl;             // RepositoryBaseUrl + "config.json"
    JsonObject RemoteConfig;    // the parsed "config.json"
    JsonObject UpdateSection;   // its member "update"
    JsonObject ProgramSection;  // its member "program"; kept, read by nobody
    JsonObject PluginSection;   // its member "plugin": the offered plugin versions

    // Releases the texts and documents, in the order declared.
    void Release() {
        ProgramFolder.clear();
        RepositoryBaseUrl.clear();
        ConfigUrl.clear();
        RemoteConfig.Destroy();
        UpdateSection.Destroy();
        ProgramSection.Destroy();
        PluginSection.Destroy();
    }
};

}  // namespace tessarin
