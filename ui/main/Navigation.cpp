// The main window's page strip, left pane, Back tab and hovers.

#include "ui/main/MainWindow.h"

#include "widgets/ControlKinds.h"

namespace tessarin {

namespace {

// Showing page p puts the strip's top here: the title bar is 32 pixels high and the pages lie
// 600 pixels apart.
int StripTop(int page) {
    // Page 0 rests at 32 and page 2 at 32 - 1200 = -1168, so a higher page pulls the strip further
    // up.
    return 32 - 600 * page;
}

// The animation slots of the window's moves and fades.
constexpr int kFilterSlot = 1;
constexpr int kStripSlot = 4;
constexpr int kBarMoveSlot = 5;
constexpr int kPaneSlot = 6;
constexpr int kBackTabSlot = 7;
constexpr int kBarFadeSlot = 9;
// Items 0 to 9 take slots 10 to 19; an item 10 would land on slot 20, the profile fade's.
constexpr int kItemHoverSlot = 10;  // + the item's number
constexpr int kProfileFadeSlot = 20;

constexpr int kBarAlpha = 230;
constexpr int kItemHoverAlpha = 160;

constexpr std::uint32_t kNameColour = 0xfff8f9fa;
constexpr std::uint32_t kNameHoverColour = 0xff1c89ff;

}  // namespace

// Keeps the page being left in previousPage_ for the Back button. Choosing the profile page twice
// makes both fields the profile, and Back then falls back to kMainPage.
void MainWindow::SwitchPage(int page) {
    previousPage_ = currentPage_;
    currentPage_ = page;
    AnimationHelpers& animation = context_.animation;
    const ControlRef bar = Control("PanelEX_Left_Item_Cover");
    if (page == kProfilePage) {
        // A repeated call for the profile page starts neither the fades nor the pane's slide
        // again; just the strip's move below is issued once more.
        if (previousPage_ != kProfilePage) {
            animation.AnimateAlpha(bar, 0, kBarFadeSlot);
            animation.AnimateAlphaEx(
                Control("BrowserEX_Profile"),
                {.alpha = 255, .curve = 9, .slot = kProfileFadeSlot, .frames = 40});
            ShowLeftPane(0);
        }
    } else {
        // Each page other than the profile needs a left-pane item of its number, since the bar
        // takes its target height from that item's Top.
        const ControlRef item = Control(("PanelEX_Left_Item_" + std::to_string(page)).c_str());
        animation.AnimateMove(bar, {.y = item.GetNumber("Top"),
                                    .curve = animation.State().AnimationDefaults.DefaultCurve,
                                    .slot = kBarMoveSlot,
                                    .frames = 30});
        // Only the way out of the profile page has to bring back the bar and the pane and fade the
        // profile out; between two other pages they are left as they are.
        if (previousPage_ == kProfilePage) {
            animation.AnimateAlpha(bar, kBarAlpha, kBarFadeSlot);
            animation.AnimateAlphaEx(Control("BrowserEX_Profile"),
                                     {.alpha = 0, .slot = kProfileFadeSlot, .frames = 100});
            ShowLeftPane(1);
        }
    }
    animation.AnimateMove(Control("PanelEX_Page"),
                          {.y = StripTop(page),
                           .curve = animation.State().AnimationDefaults.DefaultCurve,
                           .slot = kStripSlot,
                           .frames = 40});
}

// Any non-zero show counts as 1. Hiding moves the pane left by its own width, so a pane 200 wide
// ends at -200, and slides the Back tab in to 0. Showing does not move the tab;
// ButtonEX_Back_Click does that.
void MainWindow::ShowLeftPane(int show) {
    const ControlRef pane = Control("PanelEX_Left");
    pane.SetNumber("StateFlag", show != 0 ? 1 : 0);
    AnimationHelpers& animation = context_.animation;
    if (pane.GetNumber("StateFlag") == 1) {
        animation.AnimateMove(pane, {.x = 0, .slot = kPaneSlot, .frames = 40});
        const ControlRef filter = Control("FilterEX_Left");
        // Drops whatever amount an earlier run left before the filter's animation starts.
        filter.SetNumber("EffectAmount", 0);
        animation.AnimateFilter(filter, 1,
                                {.slot = kFilterSlot, .frames = 5, .toggleVisible = false});
    } else {
        animation.AnimateMove(pane,
                              {.x = -pane.GetNumber("Width"), .slot = kPaneSlot, .frames = 40});
        animation.AnimateMove(Control("PanelEX_Left_Back"),
                              {.x = 0, .slot = kBackTabSlot, .frames = 30});
    }
}

void MainWindow::ButtonEX_Back_Click() {
    // previousPage_ is read before SwitchPage overwrites it. Going from page 2 to the profile and
    // clicking Back shows page 2 and leaves the profile as previousPage_, so a second click would
    // lead to kMainPage.
    SwitchPage(previousPage_ == kProfilePage ? kMainPage : previousPage_);
    const ControlRef back = Control("PanelEX_Left_Back");
    context_.animation.AnimateMove(back, {.x = -back.GetNumber("Width"), .slot = kBackTabSlot});
}

void MainWindow::ButtonEX_Back_Hover(int entered) {
    // Under the mouse the tab opens to its caption; otherwise it is a 10-pixel strip.
    const ControlRef button = Control("ButtonEX_Back");
    // Any value but 1 counts as the mouse having left.
    const bool open = entered == 1;
    button.SetText("Caption", open ? "Back" : "");
    button.SetNumber("Width", open ? 60 : 10);
    // Open, the button reaches from -4 to 56; closed, from 0 to 10.
    button.SetNumber("Left", open ? -4 : 0);
}

void MainWindow::PanelEX_Left_Item_Hover(int item, int entered) {
    const ControlRef panel = Control(("PanelEX_Left_Item_" + std::to_string(item)).c_str());
    // Item 3 fades in slot 13 and item 4 in slot 14, so that neighbouring items do not share a
    // slot when the mouse passes from one to the other.
    context_.animation.AnimateAlpha(panel, entered == 1 ? kItemHoverAlpha : 0,
                                    kItemHoverSlot + item);
}

void MainWindow::TabEX_Profile_Name_Hover(int entered) {
    // Both colours have their top bit set, so as an int they are negative numbers with the same 32
    // bits.
    Control("TabEX_Profile_Name")
        .SetNumber("TextColour", static_cast<int>(entered == 1 ? kNameHoverColour : kNameColour));
}

void MainWindow::ButtonEX_Refresh_Click() {
    // The page's load then repeats the profile call.
    BrowserReload(Control("BrowserEX_Profile"));
}

}  // namespace tessarin
