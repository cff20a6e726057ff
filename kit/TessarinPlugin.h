#pragma once
// The contract between the Tessarin host and a plugin library, for plugin authors.
//
// File and place: a plugin is an ELF shared object at plugins/Folder/Folder.tqr.dll under the
// program folder; folder and file share one name. The host loads it with
// dlopen(RTLD_NOW | RTLD_LOCAL), so every symbol the library needs must resolve at load time.
//
// Exports: exactly two, with C linkage, under the plain, case-sensitive names "information" and
// "main". Each takes up to seven pointer-sized integer arguments; the host always passes seven,
// all 0, so a function may declare fewer. Build with -fvisibility=hidden and export nothing else
// (link static libraries with -Wl,--exclude-libs,ALL); tessarin_add_plugin in kit/CMakeLists.txt
// does all of this.
//
// "information": returns the self-description, a NUL-terminated UTF-8 JSON object with the
// string members PluginName, Describe, Compiler, Version and PID (PluginKit::SetInformation writes
// it). The text stays the library's and must stay readable after the call returns; the host copies
// it at once. Null counts as the empty text, and a library whose text does not parse as JSON is
// skipped. The host asks once after each load in its scan of the plugins folder.
//
// "main": runs the plugin on the host's user-interface thread; the host waits for it, so show
// windows modally or hand long work to a thread. Returns 1 on success; every other value is a
// failure. Called any number of times while the library is loaded.
//
// Everything else between a plugin and the host goes over the local plugin channel: see
// PluginKit::ConnectHost and PluginKit::SendToHost.
//
// Use: in exactly one source file of the plugin,
//
//     #include "kit/TessarinPlugin.h"
//     TESSARIN_PLUGIN_INFORMATION { static const std::string text = ...; return text.c_str(); }
//     TESSARIN_PLUGIN_MAIN { ...; return 1; }

#include <cstdint>

namespace tessarin {
// One argument of an export; the host passes 0 for each.
using PluginArgument = std::intptr_t;
}  // namespace tessarin

#define TESSARIN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The C++ names differ from the exported ones: a function called main may not have C linkage
// in C++, so the exported names are given as assembler labels.
TESSARIN_PLUGIN_EXPORT const char* TessarinPluginInformation(
    tessarin::PluginArgument, tessarin::PluginArgument, tessarin::PluginArgument,
    tessarin::PluginArgument, tessarin::PluginArgument, tessarin::PluginArgument,
    tessarin::PluginArgument) __asm__("information");
TESSARIN_PLUGIN_EXPORT int TessarinPluginMain(tessarin::PluginArgument, tessarin::PluginArgument,
                                              tessarin::PluginArgument, tessarin::PluginArgument,
                                              tessarin::PluginArgument, tessarin::PluginArgument,
                                              tessarin::PluginArgument) __asm__("main");

#define TESSARIN_PLUGIN_INFORMATION                                                   \
    extern "C" const char* TessarinPluginInformation(                                 \
        tessarin::PluginArgument, tessarin::PluginArgument, tessarin::PluginArgument, \
        tessarin::PluginArgument, tessarin::PluginArgument, tessarin::PluginArgument, \
        tessarin::PluginArgument)
#define TESSARIN_PLUGIN_MAIN                                                              \
    extern "C" int TessarinPluginMain(tessarin::PluginArgument, tessarin::PluginArgument, \
                                      tessarin::PluginArgument, tessarin::PluginArgument, \
                                      tessarin::PluginArgument, tessarin::PluginArgument, \
                                      tessarin::PluginArgument)
