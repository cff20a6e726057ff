#pragma once
// The account protocol's messages from the client and the meaning of the server's statuses.
// Every value the client puts into a message is a JSON string; members go out in the order set.

#include <optional>

#include "account/UserRecord.h"
#include "json/JsonObject.h"
#include "platform/Types.h"

namespace tessarin {

// A message box: its title and its one line.
struct StatusMessage {
    Text title;
    Text text;
    friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
};

// The box for a refused login's "lg_bk_st"; none for "0" and for statuses the server does not
// define.
std::optional<StatusMessage> LoginFailureMessage(const Text& status);
// The box for a refused registration's "rg_bk_st"; none for "0" and unknown statuses.
std::optional<StatusMessage> RegistrationFailureMessage(const Text& status);

// {"m":"lg_rt","usr","pwd","dvc":"Windows"}: the login request.
Text BuildLoginRequest(const Text& account, const Text& password);
// {"m":"cd_rt","pt_vl","eml"}: the verification-code request.
Text BuildCodeRequest(const Text& ptValue, const Text& email);
// {"m":"cd_ck","cd","nam","pwd","eml"}: the registration request.
Text BuildRegistrationRequest(const Text& code, const Text& name, const Text& password,
                              const Text& email);
// {"m":"lve","idx"} for a signed-in user (idx read as a whole number is 0 or more); empty
// otherwise, and then nothing is sent.
Text BuildLeaveMessage(const UserRecord& user);
// The heartbeat: the current local date and time as text, not JSON.
Text HeartbeatText();

// Replaces all six fields of user with the reply's members idx, nam, usr, pwd, eml, qq; an
// absent member gives the empty text.
void FillUserRecord(UserRecord& user, const JsonObject& reply);

}  // namespace tessarin
