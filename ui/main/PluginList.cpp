#include "ui/main/PluginList.h"

namespace tessarin {

void ClearPluginSelection(PluginListView& list, int argument) {
    if (argument == 0)
        list.SetCurrentIndex(-1);
}

}  // namespace tessarin
