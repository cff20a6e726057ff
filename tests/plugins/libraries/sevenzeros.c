// Plugin exports declared with all seven parameters; they succeed only when every argument is 0.

#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))
typedef intptr_t Arg;

static int AllZero(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    return (a | b | c | d | e | f | g) == 0;
}

EXPORT const char* information(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    return AllZero(a, b, c, d, e, f, g) ? "{\"PluginName\":\"Seven\",\"Version\":\"1.0.0\"}"
                                        : "not all zero";
}

// Exported under an assembler label: the C name main is reserved for programs.
EXPORT int Main(Arg, Arg, Arg, Arg, Arg, Arg, Arg) __asm__("main");
int Main(Arg a, Arg b, Arg c, Arg d, Arg e, Arg f, Arg g) {
    return AllZero(a, b, c, d, e, f, g) ? 1 : 0;
}

// Returns bytes outside ASCII that are not UTF-8, to show the text is copied as it is.
EXPORT const char* raw(void) {
    return "\xB0\xFF\x80 A";
}
