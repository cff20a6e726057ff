/*
 * Writes a Deployment to a JSON file and reads it back. Two tables pair JSON keys with pointers to
 * the members that hold the values, one for texts and one for numbers. Both functions walk the
 * same tables, so the keys written and the keys read cannot drift apart.
 */
#include "tests/support/DeploymentFile.h"

#include "json/JsonObject.h"
#include "platform/Files.h"

namespace tessarin::testing {
namespace {

struct TextValue {
    const char* name;
    Text Deployment::*value;
};
// A new text member needs a row here; without one it is silently left out of both writing and
// reading.
constexpr TextValue kTexts[] = {
    {"repositoryUrl", &Deployment::repositoryUrl},
    {"accountHost", &Deployment::accountHost},
    {"profilePageAddress", &Deployment::profilePageAddress},
    {"avatarServiceAddress", &Deployment::avatarServiceAddress},
    {"pictureServiceAddress", &Deployment::pictureServiceAddress},
    {"rememberKey", &Deployment::rememberKey},
    {"extraCaFile", &Deployment::extraCaFile},
};

struct NumberValue {
    const char* name;
    int Deployment::*value;
};
constexpr NumberValue kNumbers[] = {
    {"accountPort", &Deployment::accountPort},
    {"localChannelPort", &Deployment::localChannelPort},
    {"heartbeatIntervalMs", &Deployment::heartbeatIntervalMs},
};

}  // namespace

Outcome WriteDeploymentFile(const Text& path, const Deployment& deployment) {
    JsonObject json;
    for (const TextValue& text : kTexts)
        json.SetText(text.name, deployment.*text.value);
    for (const NumberValue& number : kNumbers)
        json.SetNumber(number.name, deployment.*number.value);
    return WriteFileBytes(path, json.ToText());
}

Deployment ReadDeploymentFile(const Text& path) {
    JsonObject json;
    json.Parse(ReadFileBytes(path));
    // Starts from the defaults, which the Has() checks below keep for absent keys. programFolder
    // is in neither table, so the caller has to set it.
    Deployment deployment;
    for (const TextValue& text : kTexts) {
        if (json.Has(text.name))
            deployment.*text.value = json.GetText(text.name);
    }
    for (const NumberValue& number : kNumbers) {
        if (json.Has(number.name))
            deployment.*number.value = static_cast<int>(json.GetNumber(number.name));
    }
    return deployment;
}

}  // namespace tessarin::testing
