#pragma once
// The handlers of the main window's plugin list. Running a plugin and the version table are the
// plugins module's (RunPlugin, PluginVersionTable).

namespace tessarin {

// The list that shows the plugins, as far as its handlers need it.
class PluginListView {
  public:
    virtual ~PluginListView() = default;
    virtual void SetCurrentIndex(int index) = 0;
};

// The plugin list's Event23: argument 0 clears the selection; anything else changes nothing.
void ClearPluginSelection(PluginListView& list, int argument);

}  // namespace tessarin
