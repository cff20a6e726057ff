#pragma once
// The main window's plugin list and its handlers. Running a plugin and the version table are the
// plugins module's (RunPlugin, PluginVersionTable).

#include "plugins/Plugins.h"
#include "widgets/Control.h"

namespace tessarin {

// Appends one row per loaded plugin, in load order, titled with its PluginName (empty when it
// has none); two plugins of one name give two rows of that title.
void FillPluginList(const ControlRef& list, const PluginsState& plugins);
// The list's ItemDoubleClick: runs the first plugin whose PluginName is the row's title.
void RunPluginOfRow(const ControlRef& list, PluginsState& plugins, int row);
// The list's Event23: argument 0 clears the selection; anything else changes nothing.
void ClearPluginSelection(const ControlRef& list, int argument);
// "Show Versions": the version table in a modal box without icon, owned by the window; returns
// when the user has closed it.
void ShowPluginVersions(const PluginsState& plugins, const WindowRef& owner);

}  // namespace tessarin
