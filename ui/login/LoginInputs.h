#pragma once
// The Login window's six edit boxes: the placeholder each shows while it holds no text of the
// user's, the rule that takes it away and puts it back as the focus comes and goes, and the
// checks of the register panel's boxes.

#include <cstdint>
#include <optional>

#include "account/AccountProtocol.h"
#include "widgets/Control.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

// The text colours that tell a placeholder from the user's text.
inline constexpr std::uint32_t kPlaceholderColour = 0xff696969;
inline constexpr std::uint32_t kTypedColour = 0xffced4da;
// InputMode of a box that shows its text as typed, and of one that masks it.
inline constexpr int kPlainInput = 0;
inline constexpr int kMaskedInput = 2;

struct Placeholder {
    const char* box;   // the edit box
    const char* text;  // what it shows while empty
    bool masked;       // the user's text in it is masked
};

// Every box, in the order the window's creation gives them the placeholder colour.
inline constexpr Placeholder kPlaceholders[] = {
    {"EditEX_Login_User", "账号", false},       {"EditEX_Login_Password", "密码", true},
    {"EditEX_Register_Password", "密码", true}, {"EditEX_Register_Name", "名字", false},
    {"EditEX_Register_Email", "邮箱", false},   {"EditEX_Register_Code", "验证码", false},
};

// The placeholder of a box; nullptr for a name that is none of the six.
const Placeholder* FindPlaceholder(const Text& box);

// Focus gained: the typed colour, and a box that shows its placeholder is emptied (a password
// box then masks). Focus lost by an empty box: the placeholder comes back in its colour, plain.
void ApplyPlaceholderRule(const ControlRef& box, const Placeholder& placeholder, bool gained);

// The register panel's checks in order: a name, a password and an e-mail address must have been
// typed (the code box is not checked). The first that fails gives its box; none when all pass.
std::optional<StatusMessage> FailedRegisterCheck(const UiPlatform& windows);

}  // namespace tessarin
