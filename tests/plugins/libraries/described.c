// A plugin library that describes itself as PLUGIN_NAME, PLUGIN_VERSION and PLUGIN_PID and whose
// "main" returns MAIN_RESULT. The flags below build libraries that break the contract.

#include <stdint.h>

#define STRING2(x) #x
#define STRING(x) STRING2(x)

#if defined(NOT_JSON)
#define DESCRIPTION "PluginName: NotJson"
#elif defined(NO_MEMBERS)
#define DESCRIPTION "{}"
#elif defined(NON_ASCII)
// "Kalender ä 插件" in UTF-8.
#define DESCRIPTION \
    "{\"PluginName\":\"Kalender \xC3\xA4 \xE6\x8F\x92\xE4\xBB\xB6\",\"Version\":\"1.0.0\"}"
#else
#define DESCRIPTION \
    "{\"PluginName\":\"" STRING(PLUGIN_NAME) "\",\"Describe\":\"A test plugin\",\"Compiler\":\"" \
    "cc\",\"Version\":\"" STRING(PLUGIN_VERSION) "\",\"PID\":\"" STRING(PLUGIN_PID) "\"}"
#endif

#ifdef WRONG_CASE_MAIN
#define MAIN_SYMBOL "Main"
#endif

#ifndef INFORMATION_SYMBOL
#define INFORMATION_SYMBOL "information"
#endif
#ifndef MAIN_SYMBOL
#define MAIN_SYMBOL "main"
#endif
#ifndef MAIN_RESULT
#define MAIN_RESULT 1
#endif

#define EXPORT __attribute__((visibility("default")))
typedef intptr_t Arg;

#ifndef NO_INFORMATION
// Exported under assembler labels: the C name main is reserved for programs.
EXPORT const char* Information(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__(INFORMATION_SYMBOL);
const char* Information(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
#ifdef NULL_INFORMATION
    return 0;
#else
    return DESCRIPTION;
#endif
}
#endif

EXPORT int Main(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__(MAIN_SYMBOL);
int Main(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    return MAIN_RESULT;
}
