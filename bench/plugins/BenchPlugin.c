// The plugin that the loading benchmark copies 200 times: a typical self-description and a
// "main" that does nothing.

#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))
typedef intptr_t Arg;

EXPORT const char* information(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    return "{\"PluginName\":\"BenchPlugin\",\"Describe\":\"A plugin for the loading benchmark\","
           "\"Compiler\":\"cc\",\"Version\":\"1.0.0\",\"PID\":\"bench-plugin\"}";
}

// Exported under an assembler label: the C name main is reserved for programs.
EXPORT int Main(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__("main");
int Main(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    return 1;
}
