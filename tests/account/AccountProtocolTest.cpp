/*
 * Checks the texts the account protocol builds and the replies it reads, without a socket.
 * Outgoing messages are compared as exact text, so member order and quoting are part of what is
 * tested. Incoming replies are checked through the UserRecord they fill and the message box texts
 * their statuses choose.
 */
#include "account/AccountProtocol.h"

#include <gtest/gtest.h>

#include <regex>

namespace tessarin {
namespace {

TEST(AccountProtocolTest, RequestsCarryEveryValueAsAStringInSendOrder) {
    // The password p"w holds a quote, which has to leave escaped as \" or the JSON string would
    // end early.
    EXPECT_EQ(BuildLoginRequest("demo", "p\"w"),
              R"({"m":"lg_rt","usr":"demo","pwd":"p\"w","dvc":"Windows"})");
    EXPECT_EQ(BuildCodeRequest("8f3a", "a@b.c"), R"({"m":"cd_rt","pt_vl":"8f3a","eml":"a@b.c"})");
    EXPECT_EQ(BuildCodeRequest("", "a@b.c"), R"({"m":"cd_rt","pt_vl":"","eml":"a@b.c"})");
    EXPECT_EQ(BuildRegistrationRequest("验证码", "名", "pw", "a@b.c"),
              R"({"m":"cd_ck","cd":"验证码","nam":"名","pwd":"pw","eml":"a@b.c"})");
}

TEST(AccountProtocolTest, LeaveMessageOnlyForASignedInUser) {
    struct Case {
        const char* idx;
        const char* message;
    };
    // The limit lies at 0: idx "0" already counts as signed in, while a negative number gives an
    // empty text, meaning there is nothing to send.
    const Case cases[] = {
        {"-1", ""},
        {"-7", ""},
        {"0", R"({"m":"lve","idx":"0"})"},
        {"42", R"({"m":"lve","idx":"42"})"},
    };
    for (const Case& c : cases) {
        UserRecord user;
        user.idx = c.idx;
        EXPECT_EQ(BuildLeaveMessage(user), c.message) << c.idx;
    }
}

TEST(AccountProtocolTest, HeartbeatIsTheLocalDateAndTimeAsText) {
    const Text beat = HeartbeatText();
    EXPECT_TRUE(std::regex_match(beat, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << beat;
}

TEST(AccountProtocolTest, FillUserRecordReplacesAllSixFields) {
    JsonObject reply;
    // idx arrives as the number 7 and is stored as the text "7".
    ASSERT_TRUE(reply.Parse(
        R"({"m":"lg_bk","lg_bk_st":"0","idx":7,"nam":"Demo","usr":"demo","pwd":"pw","eml":"d@e.f","qq":"10000"})"));
    UserRecord user{"-1", "old", "old", "old", "old", "old"};
    FillUserRecord(user, reply);
    EXPECT_EQ(user, (UserRecord{"7", "Demo", "demo", "pw", "d@e.f", "10000"}));

    // A null member and an absent one both give the empty text, so "Demo" and the other earlier
    // values are cleared rather than kept.
    JsonObject partial;
    ASSERT_TRUE(partial.Parse(R"({"idx":"3","nam":null,"qq":"5"})"));
    FillUserRecord(user, partial);
    EXPECT_EQ(user, (UserRecord{"3", "", "", "", "", "5"}));
}

TEST(AccountProtocolTest, StatusTables) {
    struct Case {
        bool login;
        const char* status;
        const char* title;  // nullptr: no box
        const char* text;
    };
    // Statuses match as whole text: "-01" and " -1" find no entry although both read as -1 in
    // number form. "0" has no box either, being the success status.
    const Case cases[] = {
        {true, "0", nullptr, nullptr},
        {true, "-1", "登录失败:", "这个账号还没有注册。"},
        {true, "-2", "登录失败:", "密码不正确。"},
        {true, "-3", "登录失败:", "这个用户已经登录了！"},
        {true, "-4", "登录失败:", "这个用户已被封禁。"},
        {true, "-5", nullptr, nullptr},
        {true, "-01", nullptr, nullptr},
        {true, "", nullptr, nullptr},
        {false, "0", nullptr, nullptr},
        {false, "-1", "注册失败:", "邮箱已被注册。"},
        {false, "-2", "注册失败:", "验证码输入错误。"},
        {false, "-3", "注册失败:", "此验证码已超时。"},
        {false, "-4", nullptr, nullptr},
        {false, " -1", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto box =
            c.login ? LoginFailureMessage(c.status) : RegistrationFailureMessage(c.status);
        if (!c.title) {
            EXPECT_FALSE(box.has_value()) << c.status;
        } else {
            ASSERT_TRUE(box.has_value()) << c.status;
            EXPECT_EQ(*box, (StatusMessage{c.title, c.text}));
        }
    }
}

}  // namespace
}  // namespace tessarin
