// A plugin library that describes itself as PLUGIN_NAME (none when undefined) in PLUGIN_VERSION
// and counts the calls of its "main" in the exported "calls", which the tests read through the
// library's handle.

#include <stdint.h>

#define STRING2(x) #x
#define STRING(x) STRING2(x)
#define EXPORT __attribute__((visibility("default")))

typedef intptr_t Arg;

EXPORT int calls = 0;

// Exported under assembler labels: the C name main is reserved for programs.
EXPORT const char* Information(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__("information");
const char* Information(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
#ifdef PLUGIN_NAME
    return "{\"PluginName\":\"" STRING(PLUGIN_NAME) "\",\"Version\":\"" STRING(
        PLUGIN_VERSION) "\"}";
#else
    return "{\"Version\":\"" STRING(PLUGIN_VERSION) "\"}";
#endif
}

EXPORT int Main(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__("main");
int Main(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    ++calls;
    return 1;
}
