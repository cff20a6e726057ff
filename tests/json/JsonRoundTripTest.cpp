// Property: for generated documents, reading the serialised form back gives the same
// serialisation, and the reading matches what was generated.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "json/JsonObject.h"

namespace tessarin {
namespace {

// Builds random JSON text and checks that a document's serialised form, once parsed, serialises
// the same way again. Document starts Value at depth 0, and Value calls Blank, Number, String and
// itself, all appending to one string. The helpers draw from the single random_, so adding or
// moving a draw changes every text that follows. The second test does without the generator: it
// encodes random code points as UTF-8 itself and checks that they survive SetText, serialising and
// parsing. Fixed seeds make a failure repeatable.
class TextGenerator {
  public:
    explicit TextGenerator(uint32_t seed) : random_(seed) {}

    std::string Document() {
        std::string out;
        Value(out, 0);
        return out;
    }

  private:
    // Gives 0 to n - 1, and n must be above 0. The remainder is taken on unsigned values, so the
    // result cannot be negative.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    void Blank(std::string& out) {
        static const char kBlanks[] = " \t\r\n";
        // Each round goes on with a chance of one in four, so most calls add nothing but longer
        // runs do occur.
        while (Pick(4) == 0)
            out.push_back(kBlanks[Pick(4)]);
    }

    void Number(std::string& out) {
        switch (Pick(4)) {
            case 0:
                // The cast to int comes before the remainder, so negative numbers occur too, from
                // -99999 to 99999.
                out += std::to_string(static_cast<int>(random_()) % 100000);
                break;
            case 1: {
                // Any finite bit pattern, written with enough digits to be exact.
                uint64_t bits = (uint64_t{random_()} << 32) | random_();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                // Infinity and NaN would be printed as words that are not JSON numbers, so 0.5
                // takes their place.
                if (!std::isfinite(d))
                    d = 0.5;
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.17g", d);
                out += buffer;
                break;
            }
            case 2:
                // 1e400 is too large for a double, so it tests overflow in the parser. The other
                // text has a capital E and a negative exponent.
                out += Pick(2) ? "1e400" : "-2.5E-7";
                break;
            default:
                // Puts zeros after the point and an exponent from -20 to 19: draws of 42 and 5
                // give 0.00042e-15.
                out += "0.000" + std::to_string(Pick(1000)) + "e" + std::to_string(Pick(40) - 20);
        }
    }

    void String(std::string& out) {
        out.push_back('"');
        int length = Pick(12);
        for (int i = 0; i < length; ++i) {
            switch (Pick(6)) {
                case 0:
                    out.push_back(static_cast<char>('a' + Pick(26)));
                    break;
                case 1: {
                    // These are escapes as they stand in JSON text, a backslash and one more
                    // character, not the characters they stand for.
                    static const char* const kEscapes[] = {"\\\"", "\\\\", "\\/", "\\b",
                                                           "\\f",  "\\n",  "\\r", "\\t"};
                    out += kEscapes[Pick(8)];
                    break;
                }
                case 2: {
                    // Any code unit, lone surrogates and the escape set included.
                    char buffer[8];
                    // The result is six characters and a terminator, which fits the buffer of 8.
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", Pick(0x10000));
                    out += buffer;
                    break;
                }
                case 3:
                    // This case and the next two write raw bytes instead of escapes, as UTF-8
                    // sequences of three, four and two bytes.
                    out += "\xE4\xB8\xAD";
                    break;
                case 4:
                    out += "\xF0\x9F\x98\x80";
                    break;
                default:
                    out += "\xC2\xAD";
                    break;
            }
        }
        out.push_back('"');
    }

    void Value(std::string& out, int depth) {
        Blank(out);
        // Kinds 0 to 4 are scalars, and 5 to 7 are containers. Beyond depth 6 the containers are
        // left out, so the recursion stops at depth 7.
        int kind = Pick(depth > 6 ? 5 : 8);
        switch (kind) {
            case 0:
                out += "null";
                break;
            case 1:
                out += Pick(2) ? "true" : "false";
                break;
            case 2:
            case 3:
                Number(out);
                break;
            case 4:
                String(out);
                break;
            case 5:
            case 6: {
                out.push_back('[');
                int n = Pick(5);
                for (int i = 0; i < n; ++i) {
                    if (i)
                        out.push_back(',');
                    Value(out, depth + 1);
                }
                // With no elements this puts blanks between the brackets, a case that the blanks
                // around each element cannot cover.
                Blank(out);
                out.push_back(']');
                break;
            }
            default: {
                out.push_back('{');
                int n = Pick(5);
                for (int i = 0; i < n; ++i) {
                    if (i)
                        out.push_back(',');
                    Blank(out);
                    // Few distinct names, so that duplicates occur.
                    out += "\"k" + std::to_string(Pick(4)) + "\"";
                    Blank(out);
                    out.push_back(':');
                    Value(out, depth + 1);
                }
                Blank(out);
                out.push_back('}');
            }
        }
        Blank(out);
    }

    std::mt19937 random_;
};

TEST(JsonRoundTripTest, SerialisedFormReadsBackToTheSameSerialisation) {
    TextGenerator generator(20261221);
    for (int i = 0; i < 3000; ++i) {
        std::string text = generator.Document();
        JsonObject doc;
        // The result is kept and not asserted, because Parse can return false here, as it does for
        // the text null. In that case the document must serialise as null.
        bool parsed = doc.Parse(text);
        std::string first = doc.ToText();
        if (!parsed) {
            ASSERT_EQ(first, "null") << text;
        }
        JsonObject again;
        again.Parse(first);
        ASSERT_EQ(again.ToText(), first) << text;
        // A detached copy serialises the same way, and so does the value read by path.
        ASSERT_EQ(doc.GetMemberObject("[0]").ToText(),
                  doc.GetText("[0]", true).empty() ? "null" : doc.GetText("[0]", true));
        if (doc.GetType() == JsonObject::kTypeObject) {
            std::vector<std::string> keys;
            doc.GetKeys(keys);
            // Member names can repeat in the text. However repeats are resolved, the list of keys
            // and the count must agree.
            ASSERT_EQ(static_cast<int>(keys.size()), doc.GetCount());
            for (const std::string& key : keys) {
                JsonObject member;
                // The generated names are k0 to k3, with no dot or bracket, so each key also works
                // as a path.
                member.Parse(doc.GetJson(key));
                ASSERT_EQ(member.ToText(), doc.GetJson(key) == "" ? "null" : doc.GetJson(key));
            }
        }
    }
}

TEST(JsonRoundTripTest, ValuesSetAsTextReadBackUnchanged) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Valid UTF-8 text of random code points (no surrogates: those cannot be UTF-8).
        std::string value;
        int length = static_cast<int>(random() % 10);
        for (int k = 0; k < length; ++k) {
            uint32_t cp = random() % 0x110000;
            // The surrogate range has no valid UTF-8 form, so such a draw becomes the letter A.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0x41;
            if (cp < 0x80) {
                value.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                value.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                value.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                // The top bits go in the lead byte and each later byte carries six more: 0x20AC
                // becomes E2 82 AC.
                value.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                value.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                value.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                value.push_back(static_cast<char>(0xF0 | (cp >> 18)));
                value.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                value.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                value.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
        JsonObject doc;
        doc.SetText("v", value);
        // The random text also serves as a name here. Names start with w or are just e, so this
        // call cannot overwrite v. A dot or bracket in the text may make it a path, so no check
        // relies on this member being there.
        doc.SetText(value.empty() ? "e" : "w" + value, "name");
        ASSERT_EQ(doc.GetText("v"), value);
        JsonObject again;
        ASSERT_TRUE(again.Parse(doc.ToText()));
        ASSERT_EQ(again.GetText("v"), value);
        ASSERT_EQ(again.ToText(), doc.ToText());
    }
}

}  // namespace
}  // namespace tessarin
