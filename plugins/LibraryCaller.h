#pragma once
// LibraryCaller: loads and frees plugin libraries and calls their exports. A module handle is the
// dlopen handle; null means none. Every export is called with exactly seven pointer-sized values.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

using ModuleHandle = void*;

// What kind of value an export returns.
enum class ExportResult { Int, Pointer };

// Calls the function at address with the given values (at most 15; more give std::nullopt) as
// pointer-sized integer arguments, first value first, and returns its result widened to 64 bits.
std::optional<std::intptr_t> CallExportGeneric(void* function,
                                               std::span<const std::intptr_t> values,
                                               ExportResult result);

class LibraryCaller {
  public:
    static constexpr int kExportArguments = 7;
    static constexpr int kMaxArguments = 15;

    // Nothing to release.
    void Destroy() {}
    // A new object of the class.
    LibraryCaller Copy() const { return {}; }

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL); only a regular file (or a link to
    // one) is opened, so a FIFO or a device in its place cannot block. The handle, or why there
    // is none: no such file, not a regular file, or the loader's error.
    Result<ModuleHandle> Load(const Text& path) const;
    // Load's handle; null when the library cannot be loaded.
    ModuleHandle OpenLibrary(const Text& path) const;
    // Frees the library; true when freed. A null handle frees nothing.
    bool CloseLibrary(ModuleHandle module) const;
    // True when the library exports name.
    bool HasExport(ModuleHandle module, const Text& name) const;
    // The address of the text's first byte; 0 for an absent (empty) text.
    static std::intptr_t TextAddress(const Text& text);
    // Calls the export with the seven texts' addresses and copies the text it returns; empty when
    // the export is missing or returns null.
    Text CallTextExport(ModuleHandle module, const Text& name,
                        std::span<const Text> texts = {}) const;
    // Calls the export with the seven integers (omitted ones 0); 0 when the export is missing.
    int CallIntExport(ModuleHandle module, const Text& name,
                      std::span<const int> values = {}) const;
};

}  // namespace tessarin
