/*
 * Swaps placeholder text in and out of the Login window's edit boxes as the focus changes, and
 * checks that the register panel was filled in. The placeholder is real box content, so
 * FailedRegisterCheck takes a box that still holds it as unfilled, relying on ApplyPlaceholderRule
 * to have put it back.
 */
#include "ui/login/LoginInputs.h"

namespace tessarin {
namespace {

constexpr char kLoginWindow[] = "Login";
constexpr char kCheckTitle[] = "提示:";

struct RegisterCheck {
    const char* box;
    const char* placeholder;
    const char* message;
};

// Each placeholder must equal the box's text in kPlaceholders, or an unfilled box would pass.
constexpr RegisterCheck kRegisterChecks[] = {
    {"EditEX_Register_Name", "名字", "请先起个名字。"},
    {"EditEX_Register_Password", "密码", "请写个密码。"},
    {"EditEX_Register_Email", "邮箱", "请填个邮箱。"},
};

}  // namespace

const Placeholder* FindPlaceholder(const Text& box) {
    for (const Placeholder& placeholder : kPlaceholders) {
        if (box == placeholder.box)
            return &placeholder;
    }
    return nullptr;
}

void ApplyPlaceholderRule(const ControlRef& box, const Placeholder& placeholder, bool gained) {
    const Text content = box.GetText("Content");
    if (gained) {
        box.SetNumber("TextColour", static_cast<int>(kTypedColour));
        if (content == placeholder.text) {
            box.SetText("Content", "");
            // Only a box leaving its placeholder switches to masked; one holding typed text keeps
            // its InputMode.
            if (placeholder.masked)
                box.SetNumber("InputMode", kMaskedInput);
        }
    } else if (content.empty()) {
        box.SetText("Content", placeholder.text);
        box.SetNumber("TextColour", static_cast<int>(kPlaceholderColour));
        if (placeholder.masked)
            box.SetNumber("InputMode", kPlainInput);
    }
}

std::optional<StatusMessage> FailedRegisterCheck(const UiPlatform& windows) {
    for (const RegisterCheck& check : kRegisterChecks) {
        if (windows.Control(kLoginWindow, check.box).GetText("Content") == check.placeholder)
            return StatusMessage{kCheckTitle, check.message};
    }
    return std::nullopt;
}

}  // namespace tessarin
