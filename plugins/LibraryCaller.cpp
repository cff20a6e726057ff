/*
 * Loads shared libraries with dlopen and calls their functions through libffi, with pointer-sized
 * integers as arguments. CallTextExport and CallIntExport look up the symbol, fill a zeroed array
 * of seven values and pass it to CallExportGeneric, which describes the call to libffi at run
 * time. Library objects hold no state, so the caller keeps each handle and gives it back to
 * CloseLibrary.
 */
#include "plugins/LibraryCaller.h"

#include <dlfcn.h>
#include <ffi.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tessarin {
namespace {

ffi_type* PointerSizedType() {
    static_assert(sizeof(std::intptr_t) == 8 || sizeof(std::intptr_t) == 4);
    return sizeof(std::intptr_t) == 8 ? &ffi_type_sint64 : &ffi_type_sint32;
}

void* FindExport(ModuleHandle module, const Text& name) {
    // A null handle would make dlsym search the whole process.
    if (module == nullptr || name.empty())
        return nullptr;
    return ::dlsym(module, name.c_str());
}

}  // namespace

std::optional<std::intptr_t> CallExportGeneric(void* function,
                                               std::span<const std::intptr_t> values,
                                               ExportResult result) {
    // The count is checked before the fixed-size arrays below are filled, since they hold
    // kMaxArguments entries.
    if (function == nullptr || values.size() > LibraryCaller::kMaxArguments)
        return std::nullopt;
    std::array<ffi_type*, LibraryCaller::kMaxArguments> types{};
    std::array<void*, LibraryCaller::kMaxArguments> arguments{};
    std::array<std::intptr_t, LibraryCaller::kMaxArguments> copies{};
    for (size_t i = 0; i < values.size(); ++i) {
        copies[i] = values[i];
        types[i] = PointerSizedType();
        // libffi takes the address of each argument, not its value, so the copies must live until
        // ffi_call returns.
        arguments[i] = &copies[i];
    }
    ffi_type* returnType = result == ExportResult::Int ? &ffi_type_sint : &ffi_type_pointer;
    ffi_cif cif;
    // The cif keeps a pointer to types rather than a copy, so that array too must outlive the
    // call.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(values.size()), returnType,
                     types.data()) != FFI_OK) {
        return std::nullopt;
    }
    // libffi widens small integer results to a whole ffi_arg.
    ffi_arg returned = 0;
    ffi_call(&cif, FFI_FN(function), &returned, arguments.data());
    if (result == ExportResult::Int) {
        // Going through int drops the upper bits and restores the sign, so a returned -1 stays -1
        // at full width.
        return static_cast<std::intptr_t>(static_cast<int>(static_cast<ffi_sarg>(returned)));
    }
    return static_cast<std::intptr_t>(returned);
}

Result<ModuleHandle> LibraryCaller::Load(const Text& path) const {
    if (path.empty())
        return Result<ModuleHandle>::Failed("no library named");
    // dlopen would open a FIFO and wait on it for ever; stat looks without opening.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return Result<ModuleHandle>::Failed(errno == ENOENT ? "no library file " + path
                                                            : path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        return Result<ModuleHandle>::Failed(path + " is not a regular file");
    ::dlerror();
    // The dlerror call above clears any older message, so the one read below belongs to this
    // dlopen. RTLD_NOW makes unresolved functions fail here rather than at their first call, and
    // RTLD_LOCAL keeps the symbols out of the lookups of libraries loaded later.
    if (ModuleHandle module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return module;
    const char* error = ::dlerror();
    return Result<ModuleHandle>::Failed(error ? Text(error) : "cannot load " + path);
}

ModuleHandle LibraryCaller::OpenLibrary(const Text& path) const {
    return Load(path).ValueOr(nullptr);
}

bool LibraryCaller::CloseLibrary(ModuleHandle module) const {
    if (module == nullptr)
        return false;
    // dlclose gives up one reference; a library that was opened more than once stays mapped until
    // the last is gone.
    return ::dlclose(module) == 0;
}

bool LibraryCaller::HasExport(ModuleHandle module, const Text& name) const {
    return FindExport(module, name) != nullptr;
}

// The address points into the caller's text, so it holds only while that text lives and is not
// changed.
std::intptr_t LibraryCaller::TextAddress(const Text& text) {
    if (text.empty())
        return 0;
    return reinterpret_cast<std::intptr_t>(text.c_str());
}

Text LibraryCaller::CallTextExport(ModuleHandle module, const Text& name,
                                   std::span<const Text> texts) const {
    void* function = FindExport(module, name);
    if (function == nullptr)
        return {};
    // Starts as zeros, so omitted texts arrive as null pointers; texts after the seventh are
    // ignored.
    std::array<std::intptr_t, kExportArguments> values{};
    for (size_t i = 0; i < texts.size() && i < values.size(); ++i) {
        values[i] = TextAddress(texts[i]);
    }
    const auto returned = CallExportGeneric(function, values, ExportResult::Pointer);
    // Null has to be caught here, because a Text cannot be built from a null pointer.
    if (!returned || *returned == 0)
        return {};
    // Copied at once: the text stays the library's.
    return Text(reinterpret_cast<const char*>(*returned));
}

int LibraryCaller::CallIntExport(ModuleHandle module, const Text& name,
                                 std::span<const int> values) const {
    void* function = FindExport(module, name);
    if (function == nullptr)
        return 0;
    std::array<std::intptr_t, kExportArguments> arguments{};
    for (size_t i = 0; i < values.size() && i < arguments.size(); ++i)
        arguments[i] = values[i];
    const auto returned = CallExportGeneric(function, arguments, ExportResult::Int);
    // 0 also stands for a call that could not be made, so a caller that must tell it from a
    // returned 0 has to ask HasExport.
    return returned ? static_cast<int>(*returned) : 0;
}

}  // namespace tessarin
