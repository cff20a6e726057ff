/*
 * Builds windows from their JSON descriptions and owns the loaded ones by name. LoadWindow reads
 * the file, has BuildWindow check and assemble the widgets, stores the window, runs its Created
 * handler and only then shows it; UnloadWindow takes it out of the map and leaves the freeing to
 * the event loop. Handler names, named start pages and the extra CA file are resolved while a
 * window is built, so they must be set before it is loaded. A refused description leaves an error
 * text and no window.
 */
#include "widgets/UiPlatform.h"

#include "json/JsonObject.h"
#include "widgets/ControlKinds.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <unistd.h>
#include <algorithm>
#include <set>

namespace tessarin {

void HandlerRegistry::AddControlHandler(const Text& name, EventHandler handler) {
    control_[name] = std::move(handler);
}

void HandlerRegistry::AddCreatedHandler(const Text& name, CreatedHandler handler) {
    created_[name] = std::move(handler);
}

void HandlerRegistry::AddQueryCloseHandler(const Text& name, QueryCloseHandler handler) {
    queryClose_[name] = std::move(handler);
}

namespace {

template <typename Map>
const typename Map::mapped_type* FindIn(const Map& map, const Text& name) {
    const auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

bool IsWhole(const JsonObject& json, const Text& path) {
    return json.GetType(path) == JsonObject::kTypeNumber;
}

int Number(const JsonObject& json, const Text& path, int fallback) {
    return json.Has(path) ? static_cast<int>(json.GetNumber(path)) : fallback;
}

}  // namespace

const EventHandler* HandlerRegistry::FindControlHandler(const Text& name) const {
    return FindIn(control_, name);
}

const CreatedHandler* HandlerRegistry::FindCreatedHandler(const Text& name) const {
    return FindIn(created_, name);
}

const QueryCloseHandler* HandlerRegistry::FindQueryCloseHandler(const Text& name) const {
    return FindIn(queryClose_, name);
}

UiPlatform::UiPlatform(const HandlerRegistry& handlers) : handlers_(handlers) {}

UiPlatform::~UiPlatform() = default;

// Works in two parts: a loop that checks, creates and configures one control at a time, then
// passes over the whole list for stacking, hit regions and tab order. Every early return leaves
// result.window empty, which is how LoadWindow recognises a refusal, and a half-built window goes
// with its unique_ptr.
WindowBuild UiPlatform::BuildWindow(const Text& description) const {
    WindowBuild result;
    JsonObject json;
    if (!json.Parse(description) || json.GetType() != JsonObject::kTypeObject) {
        result.error = "the description is not a JSON object";
        return result;
    }
    if (json.GetType("window") != JsonObject::kTypeObject) {
        result.error = "the description has no window record";
        return result;
    }
    const Text windowName = json.GetText("window.name");
    if (windowName.empty()) {
        result.error = "the window has no name";
        return result;
    }
    // The size is mandatory, unlike the position, which falls back to 0. After this check the
    // fallback of 1 given to setFixedSize goes unused.
    for (const char* member : {"window.width", "window.height"}) {
        if (!IsWhole(json, member) || json.GetNumber(member) < 1) {
            result.error = Text("the window has no size: ") + member;
            return result;
        }
    }
    auto window = std::make_unique<UiWindow>(windowName);
    window->setWindowTitle(QString::fromStdString(json.GetText("window.title")));
    window->move(Number(json, "window.left", 0), Number(json, "window.top", 0));
    window->setFixedSize(Number(json, "window.width", 1), Number(json, "window.height", 1));

    if (json.Has("window.created")) {
        const Text handler = json.GetText("window.created");
        // Looking the handler up now makes a misspelt name refuse the window instead of surfacing
        // when the event comes.
        const CreatedHandler* found = handlers_.FindCreatedHandler(handler);
        if (found == nullptr) {
            result.error = "unknown handler " + handler + " for Created";
            return result;
        }
        window->SetCreatedHandler(*found);
    }
    if (json.Has("window.queryClose")) {
        const Text handler = json.GetText("window.queryClose");
        const QueryCloseHandler* found = handlers_.FindQueryCloseHandler(handler);
        if (found == nullptr) {
            result.error = "unknown handler " + handler + " for QueryClose";
            return result;
        }
        window->SetQueryCloseHandler(*found);
    }

    const int count = json.GetCount("controls");
    if (json.Has("controls") && json.GetType("controls") != JsonObject::kTypeArray) {
        result.error = "the controls are not a list";
        return result;
    }
    std::vector<ControlWidget*> built;
    for (int i = 0; i < count; ++i) {
        JsonObject entry;
        entry.Parse(json.GetItem(i, "controls", true));
        const Text name = entry.GetText("name");
        const Text kind = entry.GetText("kind");
        const Text parentName = entry.Has("parent") ? entry.GetText("parent") : "window";
        const Text where = "control " + std::to_string(i) + " (" + name + ")";
        if (name.empty()) {
            result.error = where + " has no name";
            return result;
        }
        if (window->FindControl(name) != nullptr) {
            result.error = where + ": the name is taken";
            return result;
        }
        QWidget* parent = window.get();
        // Only controls already added can be found, so a parent has to come earlier in the list.
        // The word window means the window itself, so a control of that name cannot act as a
        // parent.
        if (parentName != "window") {
            parent = window->FindControl(parentName);
            if (parent == nullptr) {
                result.error = where + ": unknown parent " + parentName;
                return result;
            }
        }
        ControlWidget* control = CreateControl(kind, name, parent);
        if (control == nullptr) {
            result.error = where + ": unknown kind " + kind;
            return result;
        }
        // Added at once, so that later entries can name it as their parent and cannot reuse its
        // name.
        window->AddControl(control);
        built.push_back(control);
        // Before its look, which starts loading the start page.
        if (auto* browser = qobject_cast<BrowserEx*>(control))
            browser->SetExtraCaFile(extraCaFile_);
        control->setGeometry(Number(entry, "left", 0), Number(entry, "top", 0),
                             std::max(0, Number(entry, "width", 0)),
                             std::max(0, Number(entry, "height", 0)));

        JsonObject look = entry.GetMemberObject("look");
        if (look.GetType() == JsonObject::kTypeObject) {
            if (look.Has("startPage")) {
                const Text page = look.GetText("startPage");
                // A start page that matches a name given to SetAddress is swapped for its address
                // before ApplyLook sees it; other text passes through unchanged.
                const auto named = addresses_.find(page);
                if (named != addresses_.end())
                    look.SetText("startPage", named->second);
            }
            control->ApplyLook(look);
        }
        std::vector<Text> keys;
        entry.GetKeys(keys, "state");
        // Each key is a property name: {"state": {"Value": 40}} becomes SetNumberProperty("Value",
        // 40). A property the control does not take, or a value that is not a number, refuses the
        // whole window. This follows ApplyLook, so the stored number is the later write.
        for (const Text& key : keys) {
            if (!IsWhole(entry, "state." + key) ||
                !control->SetNumberProperty(key, Number(entry, "state." + key, 0))) {
                result.error = where + ": unknown stored state " + key;
                return result;
            }
        }
        // With these members missing a control is opaque, enabled and visible, and its focus order
        // of 0 keeps it out of the tab chain below.
        control->SetAlpha(Number(entry, "alpha", 255));
        control->SetDisabledControl(Number(entry, "disabled", 0) != 0);
        control->SetHandCursor(Number(entry, "handCursor", 0) != 0);
        control->SetFocusOrder(Number(entry, "focusOrder", 0));
        control->setVisible(Number(entry, "visible", 1) != 0);
        control->SetPassThrough(Number(entry, "passThrough", 0) != 0);

        keys.clear();
        entry.GetKeys(keys, "events");
        for (const Text& event : keys) {
            if (!control->HasEvent(event)) {
                result.error = where + ": a " + kind + " has no event " + event;
                return result;
            }
            const Text handler = entry.GetText("events." + event);
            const EventHandler* found = handlers_.FindControlHandler(handler);
            if (found == nullptr) {
                result.error = where + ": unknown handler " + handler + " for " + event;
                return result;
            }
            control->BindEvent(event, *found);
        }
    }
    // Listed from the top: raising from the bottom up leaves the first one on top.
    for (auto it = built.rbegin(); it != built.rend(); ++it)
        (*it)->raise();
    // Children come after their parents, so from the end every child is settled first.
    for (auto it = built.rbegin(); it != built.rend(); ++it)
        (*it)->UpdateHitRegion();
    // Tab moves through the boxes in their stored focus order.
    std::vector<ControlWidget*> focusable;
    for (ControlWidget* control : built) {
        if (control->FocusOrder() > 0 && control->focusPolicy() != Qt::NoFocus)
            focusable.push_back(control);
    }
    // Stable, so equal orders keep their place in the list: A with 2, B with 1 and C with 2 give
    // B, A, C.
    std::stable_sort(focusable.begin(), focusable.end(),
                     [](const ControlWidget* a, const ControlWidget* b) {
                         return a->FocusOrder() < b->FocusOrder();
                     });
    // Links neighbours from the front, B to A and then A to C, each call building on the one
    // before. With fewer than two controls nothing is linked.
    for (std::size_t i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1], focusable[i]);
    // The window is not shown here, so the stored wish travels as a property that LoadWindow reads
    // once Created has run.
    window->setProperty("tessarinStoredVisible", Number(json, "window.visible", 1) != 0);
    result.window = std::move(window);
    return result;
}

bool UiPlatform::LoadWindow(const Text& name) {
    if (IsWindowLoaded(name))
        return true;
    // The parts are joined as they are, so a folder given to SetDescriptionFolder must end in a
    // slash.
    QFile file(QString::fromStdString(folder_ + name + ".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        lastError_ = "no description of window " + name;
        return false;
    }
    const QByteArray data = file.readAll();
    WindowBuild build = BuildWindow(Text(data.constData(), static_cast<std::size_t>(data.size())));
    if (!build.window) {
        lastError_ = build.error;
        return false;
    }
    // The map is keyed by the requested name while the window carries its own, so the two have to
    // agree.
    if (build.window->Name() != name) {
        lastError_ = "the description of " + name + " names window " + build.window->Name();
        return false;
    }
    lastError_.clear();
    UiWindow* window = build.window.get();
    // Stored before Created runs, so that the handler can already reach its window and controls
    // through this object. The raw pointer serves for comparison afterwards: Created may unload
    // the window and load the same name again, and the map then holds another window that has been
    // through its own LoadWindow.
    windows_[name] = std::move(build.window);
    window->RunCreated();
    // Created may have unloaded the window again.
    if (IsWindowLoaded(name) && windows_[name].get() == window &&
        window->property("tessarinStoredVisible").toBool())
        window->show();
    // True even when Created unloaded the window, so a caller that goes on to use it should ask
    // IsWindowLoaded.
    return true;
}

bool UiPlatform::IsWindowLoaded(const Text& name) const {
    return windows_.count(name) != 0;
}

void UiPlatform::UnloadWindow(const Text& name) {
    const auto found = windows_.find(name);
    if (found == windows_.end())
        return;
    // Calling release keeps erase from deleting the window on the spot. Erasing right away frees
    // the name, so it can be loaded again before the old widget is gone.
    UiWindow* window = found->second.release();
    windows_.erase(found);
    window->Detach();
    window->hide();
    // It may be running one of its own handlers right now.
    window->deleteLater();
}

WindowRef UiPlatform::Window(const Text& name) const {
    const auto found = windows_.find(name);
    return WindowRef(found == windows_.end() ? nullptr : found->second.get());
}

ControlRef UiPlatform::Control(const Text& window, const Text& control) const {
    return Window(window).Control(control);
}

int UiPlatform::RunMessageLoop() {
    return QApplication::exec();
}

void PrepareUiApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine's sandbox cannot run as root and the engine then refuses to start.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void ShowMessageBox(const Text& text, int flags, const Text& title, const WindowRef& owner) {
    QMessageBox box(owner.Window());
    box.setObjectName(QStringLiteral("TessarinMessageBox"));
    box.setIcon((flags & 0x40) != 0 ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Stops Qt from guessing at rich text, so markup in a message shows as typed.
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(owner.Window() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Runs a nested event loop: timers and other handlers may run, and windows may be unloaded,
    // before this returns.
    box.exec();
}

}  // namespace tessarin
