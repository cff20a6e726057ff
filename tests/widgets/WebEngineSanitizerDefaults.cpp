// The test window holds a web view, so every test of the controls starts the web engine. Its
// Chromium code, which the sanitizers do not see built, frees some objects with a delete of
// another size and keeps process-wide objects until exit, as do the font and device libraries
// below it. The sanitizer build reads these defaults; other builds never call them.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore\n"
           "leak:libQt6WebEngineWidgets\n"
           "leak:libfontconfig\n"
           "leak:libudev\n";
}
