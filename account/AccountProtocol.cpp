/*
 * Builds the client's JSON messages, copies a user out of a reply and turns refusal statuses into
 * message boxes. Nothing here keeps state or sends: each builder fills a fresh JsonObject and
 * returns its text to the caller. The two status lookups share one helper over separate tables, so
 * "-1" gives one box for a login and another for a registration.
 */
#include "account/AccountProtocol.h"

#include "platform/DateTime.h"
#include "platform/TextConvert.h"

namespace tessarin {
namespace {

struct StatusRow {
    const char* status;
    const char* text;
};

constexpr char kLoginFailedTitle[] = "登录失败:";
constexpr StatusRow kLoginStatuses[] = {
    {"-1", "这个账号还没有注册。"},
    {"-2", "密码不正确。"},
    {"-3", "这个用户已经登录了！"},
    {"-4", "这个用户已被封禁。"},
};

constexpr char kRegistrationFailedTitle[] = "注册失败:";
constexpr StatusRow kRegistrationStatuses[] = {
    {"-1", "邮箱已被注册。"},
    {"-2", "验证码输入错误。"},
    {"-3", "此验证码已超时。"},
};

// N is deduced from the table, so an added row is searched without changing a count. Status "-4"
// matches the last login row, but runs past the three registration rows and gives none.
template <size_t N>
std::optional<StatusMessage> FindStatus(const StatusRow (&rows)[N], const char* title,
                                        const Text& status) {
    // Byte-wise and exact: "-1" matches, " -1" and "-01" do not.
    for (const StatusRow& row : rows) {
        if (status == row.status)
            return StatusMessage{title, row.text};
    }
    return std::nullopt;
}

}  // namespace

std::optional<StatusMessage> LoginFailureMessage(const Text& status) {
    return FindStatus(kLoginStatuses, kLoginFailedTitle, status);
}

std::optional<StatusMessage> RegistrationFailureMessage(const Text& status) {
    return FindStatus(kRegistrationStatuses, kRegistrationFailedTitle, status);
}

Text BuildLoginRequest(const Text& account, const Text& password) {
    JsonObject message;
    message.SetText("m", "lg_rt");
    message.SetText("usr", account);
    message.SetText("pwd", password);
    message.SetText("dvc", "Windows");
    return message.ToText();
}

Text BuildCodeRequest(const Text& ptValue, const Text& email) {
    JsonObject message;
    message.SetText("m", "cd_rt");
    message.SetText("pt_vl", ptValue);
    message.SetText("eml", email);
    return message.ToText();
}

Text BuildRegistrationRequest(const Text& code, const Text& name, const Text& password,
                              const Text& email) {
    JsonObject message;
    message.SetText("m", "cd_ck");
    message.SetText("cd", code);
    message.SetText("nam", name);
    message.SetText("pwd", password);
    message.SetText("eml", email);
    return message.ToText();
}

Text BuildLeaveMessage(const UserRecord& user) {
    // An idx of "-1" stops here, while "12" goes on. The number serves only this test; the message
    // carries idx as the text it was.
    if (ToInteger(user.idx) < 0)
        return {};
    JsonObject message;
    message.SetText("m", "lve");
    message.SetText("idx", user.idx);
    return message.ToText();
}

Text HeartbeatText() {
    return DateTimeToText(GetCurrentDateTime());
}

// The password, like the other fields, comes from the reply and not from what the user typed.
void FillUserRecord(UserRecord& user, const JsonObject& reply) {
    user.idx = reply.GetText("idx");
    user.nam = reply.GetText("nam");
    user.usr = reply.GetText("usr");
    user.pwd = reply.GetText("pwd");
    user.eml = reply.GetText("eml");
    user.qq = reply.GetText("qq");
}

}  // namespace tessarin
