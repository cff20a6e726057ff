// Exports with 0 to 15 parameters for the library caller, and the two plugin exports declared
// without parameters.

#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))
typedef intptr_t Arg;

// Every parameter enters the result at its own position, so a value in the wrong place shows.
#define MIX(h, x) ((Arg)((uintptr_t)(h)*1000003u + (uintptr_t)(x)))

EXPORT Arg arity0(void) {
    return 77;
}
EXPORT Arg arity1(Arg a1) {
    return MIX(77, a1);
}
EXPORT Arg arity2(Arg a1, Arg a2) {
    return MIX(arity1(a1), a2);
}
EXPORT Arg arity3(Arg a1, Arg a2, Arg a3) {
    return MIX(arity2(a1, a2), a3);
}
EXPORT Arg arity4(Arg a1, Arg a2, Arg a3, Arg a4) {
    return MIX(arity3(a1, a2, a3), a4);
}
EXPORT Arg arity5(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5) {
    return MIX(arity4(a1, a2, a3, a4), a5);
}
EXPORT Arg arity6(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6) {
    return MIX(arity5(a1, a2, a3, a4, a5), a6);
}
EXPORT Arg arity7(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7) {
    return MIX(arity6(a1, a2, a3, a4, a5, a6), a7);
}
EXPORT Arg arity8(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8) {
    return MIX(arity7(a1, a2, a3, a4, a5, a6, a7), a8);
}
EXPORT Arg arity9(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9) {
    return MIX(arity8(a1, a2, a3, a4, a5, a6, a7, a8), a9);
}
EXPORT Arg arity10(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9,
                   Arg a10) {
    return MIX(arity9(a1, a2, a3, a4, a5, a6, a7, a8, a9), a10);
}
EXPORT Arg arity11(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9, Arg a10,
                   Arg a11) {
    return MIX(arity10(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), a11);
}
EXPORT Arg arity12(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9, Arg a10,
                   Arg a11, Arg a12) {
    return MIX(arity11(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11), a12);
}
EXPORT Arg arity13(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9, Arg a10,
                   Arg a11, Arg a12, Arg a13) {
    return MIX(arity12(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12), a13);
}
EXPORT Arg arity14(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9, Arg a10,
                   Arg a11, Arg a12, Arg a13, Arg a14) {
    return MIX(arity13(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13), a14);
}
EXPORT Arg arity15(Arg a1, Arg a2, Arg a3, Arg a4, Arg a5, Arg a6, Arg a7, Arg a8, Arg a9, Arg a10,
                   Arg a11, Arg a12, Arg a13, Arg a14, Arg a15) {
    return MIX(arity14(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14), a15);
}

// The plugin exports, declared without parameters although the host passes seven.
static char description[] = "{\"PluginName\":\"Arity\",\"Version\":\"1.0.0\"}";
EXPORT const char* information(void) {
    return description;
}
EXPORT int main(void) {
    return 1;
}

// Overwrites the text "information" returned, as a plugin may once the host has copied it.
EXPORT void scribble(void) {
    memset(description, 'x', sizeof description - 1);
}
