// Any input: read it as a JSON text, serialise, read the result again and serialise again; the
// two serialisations must be equal. Also reads and sets through the input taken as a path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonObject.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "mismatch: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tessarin::JsonObject;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonObject doc;
    bool parsed = doc.Parse(text);
    std::string first = doc.ToText();
    Check(parsed || first == "null", "a failed parse leaves a null document");
    JsonObject again;
    again.Parse(first);
    std::string second = again.ToText();
    Check(first == second, "serialise, parse, serialise gives the same text");

    // Paths into what was read.
    std::vector<std::string> keys;
    doc.GetKeys(keys);
    Check(static_cast<int>(keys.size()) == doc.GetCount(), "keys and count agree");
    for (size_t i = 0; i < keys.size() && i < 8; ++i) {
        if (doc.GetType() == JsonObject::kTypeObject) {
            Check(!doc.GetJson(keys[i]).empty() ||
                      keys[i].find_first_of(".[]") != std::string::npos || keys[i].empty() ||
                      keys[i].front() == ' ' || keys[i].back() == ' ' || keys[i].front() == '\t' ||
                      keys[i].back() == '\t' || keys[i].find("\xEF\xBF\xBD") != std::string::npos,
                  "a member name that is a plain path selects its member");
        }
        (void)doc.GetText(keys[i]);
    }
    (void)doc.GetText("[0]", true);
    (void)doc.GetItem(0, "", true);
    (void)doc.GetNumber("a");
    JsonObject part = doc.GetMemberObject("[0]");
    (void)part.ToText();

    // The input as a path and as a value.
    JsonObject built;
    built.SetText(text, "v");
    built.SetText("value", text);
    built.SetRaw(text, text);
    built.Push(text, text);
    (void)built.GetText(text);
    (void)built.Has(text);
    (void)built.GetType(text);
    std::string builtText = built.ToText();
    // Setting may nest one level past the reading limit; anything else must read back.
    JsonObject builtAgain;
    if (builtAgain.Parse(builtText)) {
        Check(builtAgain.ToText() == builtText, "a built document serialises the same");
    } else {
        Check(builtText.size() > 1000, "a built document reads back");
    }
    return 0;
}
