#pragma once
// PluginInfo: the five texts a plugin describes itself with, in this order. Shared by the host
// (plugins/) and the kit that plugin libraries link (kit/).

#include "platform/Types.h"

namespace tessarin {

struct PluginInfo {
    Text PluginName;
    Text Describe;
    Text Compiler;
    Text Version;
    Text PID;

    friend bool operator==(const PluginInfo&, const PluginInfo&) = default;
};

}  // namespace tessarin
