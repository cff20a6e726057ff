// Reading, writing and path access of one document: Parse, ToText, SetText, GetText, sharing.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "json/JsonObject.h"

namespace tessarin {
namespace {

// One input for Parse with the value it must return and the text ToText must give afterwards. The
// valid text null also returns false, so the return value alone does not tell it from malformed
// input.
struct ParseCase {
    const char* text;
    bool result;
    const char* serialised;
};

// Numbers too large for a double do not fail the parse: 1e400 returns true and is written as null,
// while 1e-400 becomes 0. Of the rejected texts, some are accepted by looser readers: trailing
// commas, single quotes, comments, a leading byte order mark, and a form feed as white space.
const ParseCase kParseCases[] = {
    // Values of every kind; false, 0 and "" are values like any other.
    ParseCase{"null", false, "null"}, ParseCase{"false", true, "false"},
    ParseCase{"true", true, "true"}, ParseCase{"0", true, "0"}, ParseCase{"\"\"", true, "\"\""},
    ParseCase{"{}", true, "{}"}, ParseCase{"[]", true, "[]"},
    ParseCase{" \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", true, "{\"a\":[1,2]}"},
    ParseCase{"[[[]],{}]", true, "[[[]],{}]"},
    ParseCase{"{\"a\":{\"b\":{\"c\":[null,true,false]}}}", true,
              "{\"a\":{\"b\":{\"c\":[null,true,false]}}}"},
    // Member order is the text's; a later duplicate wins at the first one's place.
    ParseCase{"{\"b\":1,\"a\":2}", true, "{\"b\":1,\"a\":2}"},
    ParseCase{"{\"a\":1,\"b\":2,\"a\":3}", true, "{\"a\":3,\"b\":2}"},
    ParseCase{"{\"a\":1,\"a\":{\"x\":1},\"a\":[]}", true, "{\"a\":[]}"},
    // A single string, whatever it holds.
    ParseCase{"\"{\\\"not\\\":\\\"parsed\\\"}\"", true, "\"{\\\"not\\\":\\\"parsed\\\"}\""},
    ParseCase{"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true, "\"/\\b\\f\\n\\r\\t\\\"\\\\\""},
    ParseCase{"\"\\u00e9\\u4E2D\"", true, "\"\xC3\xA9\xE4\xB8\xAD\""},
    ParseCase{"\"\\ud83d\\ude00\"", true, "\"\xF0\x9F\x98\x80\""},
    ParseCase{"\"\xF0\x9F\x98\x80\"", true, "\"\xF0\x9F\x98\x80\""},
    // Lone escaped surrogates stay code units; UTF-8 cannot carry them, the escape can.
    ParseCase{"\"\\ud800\"", true, "\"\\ud800\""},
    ParseCase{"\"a\\udc00b\\ud83d\"", true, "\"a\\udc00b\\ud83d\""},
    ParseCase{"\"\\u0000\\u001F\\u007f\"", true, "\"\\u0000\\u001f\\u007f\""},
    ParseCase{"\"\x7F\"", true, "\"\\u007f\""},
    // Invalid UTF-8 inside a string: one U+FFFD per ill-formed subsequence.
    // (U+FFFD itself is in the escape set.)
    ParseCase{"\"a\xFF\"", true, "\"a\\ufffd\""}, ParseCase{"\"\xE2\x82\"", true, "\"\\ufffd\""},
    // Numbers.
    ParseCase{"1.50", true, "1.5"}, ParseCase{"-0", true, "0"}, ParseCase{"-0.0", true, "0"},
    ParseCase{"1e400", true, "null"}, ParseCase{"-1e400", true, "null"},
    ParseCase{"[1e999999999999999999999]", true, "[null]"}, ParseCase{"1e-400", true, "0"},
    ParseCase{"-1e-400", true, "0"},
    ParseCase{"0.00000000000000000000000000000000000000000000000000000000000000000000000000000"
              "000000000000000000000000000000000000000000000000000000000000000000000000000000"
              "000000000000000000000000000000000000000000000000000000000000000000000000000000"
              "000000000000000000000000000000000000000000000000000000000000000000000000000000"
              "0000001",
              true, "1e-318"},
    ParseCase{"1000000000000000000000000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000000000000000000000000000000000000000000000000",
              true, "1e+303"},
    ParseCase{"9007199254740993", true, "9007199254740992"},
    ParseCase{"123456789012345678901234567890", true, "1.2345678901234568e+29"},
    ParseCase{"[1E2,1e+2,1e-7,123e-20,0.000001,1e21,5e-324,-12.5e3]", true,
              "[100,100,1e-7,1.23e-18,0.000001,1e+21,5e-324,-12500]"},
    // Not one JSON text.
    ParseCase{"", false, "null"}, ParseCase{"   ", false, "null"},
    ParseCase{"{\"a\":1,}", false, "null"}, ParseCase{"[1,]", false, "null"},
    ParseCase{"[,1]", false, "null"}, ParseCase{"1 2", false, "null"},
    ParseCase{"{}{}", false, "null"}, ParseCase{"[1] x", false, "null"},
    ParseCase{"[1", false, "null"}, ParseCase{"{\"a\":1", false, "null"},
    ParseCase{"{\"a\"}", false, "null"}, ParseCase{"{\"a\":}", false, "null"},
    ParseCase{"{\"a\" 1}", false, "null"}, ParseCase{"{a:1}", false, "null"},
    ParseCase{"{1:1}", false, "null"}, ParseCase{"['a']", false, "null"},
    ParseCase{"]", false, "null"}, ParseCase{"[}", false, "null"}, ParseCase{"{]", false, "null"},
    ParseCase{"\"abc", false, "null"}, ParseCase{"\"abc\\\"", false, "null"},
    ParseCase{"\"a\tb\"", false, "null"}, ParseCase{"\"a\nb\"", false, "null"},
    ParseCase{"\"\\x\"", false, "null"}, ParseCase{"\"\\u12\"", false, "null"},
    ParseCase{"\"\\u12g4\"", false, "null"}, ParseCase{"\"\\U0041\"", false, "null"},
    ParseCase{"\"\\'\"", false, "null"}, ParseCase{"01", false, "null"},
    ParseCase{"-", false, "null"}, ParseCase{"1.", false, "null"}, ParseCase{".5", false, "null"},
    ParseCase{"1e", false, "null"}, ParseCase{"1e+", false, "null"}, ParseCase{"+1", false, "null"},
    ParseCase{"-a", false, "null"}, ParseCase{"0x10", false, "null"},
    ParseCase{"NaN", false, "null"}, ParseCase{"Infinity", false, "null"},
    ParseCase{"-Infinity", false, "null"}, ParseCase{"tru", false, "null"},
    ParseCase{"nul", false, "null"}, ParseCase{"nulll", false, "null"},
    ParseCase{"True", false, "null"}, ParseCase{"\f1", false, "null"},
    ParseCase{"\xEF\xBB\xBF{}", false, "null"}, ParseCase{"/*c*/1", false, "null"}};

// Every document first gets a member, so that the rows expecting null also prove that a failed
// Parse discards the earlier content instead of keeping it.
TEST(JsonParseTest, GivesResultAndSerialisedForm) {
    for (const ParseCase& c : kParseCases) {
        JsonObject doc;
        doc.SetText("before", "x");  // a failed Parse must not leave this behind
        EXPECT_EQ(doc.Parse(c.text), c.result) << c.text;
        EXPECT_EQ(doc.ToText(), c.serialised) << c.text;
    }
}

TEST(JsonParseTest, EmptyAndLongNamesAndStrings) {
    JsonObject doc;
    ASSERT_TRUE(doc.Parse("{\"\":1,\"a\":2,\"\":3}"));
    EXPECT_EQ(doc.ToText(), "{\"\":3,\"a\":2}");
    std::string many = "{";
    // Each pass repeats the empty name and adds a new one, so the object ends with k0 to k19 and
    // one empty name, 21 members. The last value given to the empty name must appear at its first
    // place, the very start of the text.
    for (int i = 0; i < 20; ++i)
        many += "\"\":" + std::to_string(i) + ",\"k" + std::to_string(i) + "\":0,";
    many += "\"\":\"last\"}";
    ASSERT_TRUE(doc.Parse(many));
    EXPECT_EQ(doc.GetCount(), 21);
    EXPECT_EQ(doc.ToText().substr(0, 11), "{\"\":\"last\",");
    // A string longer than any arena block, with every kind of character on the way.
    std::string value;
    // Each pass appends 16 bytes, 320000 in all, mixing characters that need an escape with UTF-8
    // sequences of two, three and four bytes.
    for (int i = 0; i < 20000; ++i)
        value += "abc\"\\\n\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80/";
    doc.Init();
    doc.SetText("v", value);
    JsonObject again;
    ASSERT_TRUE(again.Parse(doc.ToText()));
    EXPECT_EQ(again.GetText("v"), value);
    EXPECT_EQ(again.ToText(), doc.ToText());
}

TEST(JsonParseTest, NumbersOfManyDigitsOverflowOrUnderflow) {
    JsonObject doc;
    // The digits alone are about 1e400, beyond the largest double of about 1.8e308, so both
    // elements become infinite and are written as null.
    EXPECT_TRUE(doc.Parse("[1" + std::string(400, '0') + ",-1" + std::string(400, '0') + ".5]"));
    EXPECT_EQ(doc.ToText(), "[null,null]");
    EXPECT_TRUE(doc.Parse("[0." + std::string(400, '0') + "1,-0." + std::string(400, '0') + "1]"));
    EXPECT_EQ(doc.ToText(), "[0,0]");
    // The digits alone would underflow, but the exponent belongs to the same number: 1e-401 times
    // 1e500 is 1e99. Range may be judged only after digits and exponent are combined; the next two
    // texts show the same from the large side, where 1e400 with e-500 gives 1e-100.
    EXPECT_TRUE(doc.Parse("0." + std::string(400, '0') + "1e500"));
    EXPECT_EQ(doc.ToText(), "1e+99");
    EXPECT_TRUE(doc.Parse("1" + std::string(400, '0') + "e-500"));
    EXPECT_EQ(doc.ToText(), "1e-100");
    EXPECT_TRUE(doc.Parse("1" + std::string(400, '0') + "e-300"));
    EXPECT_EQ(doc.ToText(), "1e+100");
}

TEST(JsonParseTest, EveryCutOfATextFailsWithoutReadingPastIt) {
    // Each prefix sits in a buffer of exactly its size, so that a read past the end shows
    // under AddressSanitizer.
    const std::string text =
        "{\"m\":\"lg_bk\",\"s\":\"a long plain string of text\\u00e9\\n\xE4\xB8\xAD\","
        "\"n\":[-12.5e+3,0,true,false,null,12345678901234567890],\"o\":{\"k\":\"v\"}}";
    ASSERT_TRUE(JsonObject().Parse(text));
    // The text is an object whose last byte is the closing brace, so no shorter prefix can be a
    // complete value. A bare number would not serve here, because 1 is a valid prefix of 12.
    for (size_t size = 0; size < text.size(); ++size) {
        // The empty prefix gets a buffer of one byte, but the view passed to Parse still has
        // length 0.
        auto buffer = std::make_unique<char[]>(size == 0 ? 1 : size);
        std::memcpy(buffer.get(), text.data(), size);
        JsonObject doc;
        EXPECT_FALSE(doc.Parse(std::string_view(buffer.get(), size))) << size;
    }
}

TEST(JsonParseTest, EmbeddedNulInsideTheTextIsNotTheEnd) {
    JsonObject doc;
    // The explicit length is essential: a view built from the bare literal would end at the NUL
    // and show Parse only the valid text {}.
    EXPECT_FALSE(doc.Parse(std::string_view("{}\0{}", 5)));
    EXPECT_EQ(doc.ToText(), "null");
    // Inside a string a raw NUL is a control character, which JSON allows only as an escape.
    EXPECT_FALSE(doc.Parse(std::string_view("\"a\0b\"", 5)));
}

// A fresh handle holds an empty object and so accepts members at once, unlike a handle after
// Destroy or a failed Parse, which holds null.
TEST(JsonObjectTest, NewDocumentIsAnEmptyObject) {
    JsonObject doc;
    EXPECT_EQ(doc.ToText(), "{}");
    EXPECT_EQ(doc.GetType(), JsonObject::kTypeObject);
}

TEST(JsonObjectTest, SetTextKeepsFirstPlaceAndTakesLaterValue) {
    JsonObject doc;
    doc.SetText("m", "lg_rt");
    doc.SetText("usr", "alice");
    // Setting an existing name replaces the value where it stands: m stays ahead of usr and the
    // count stays 2.
    doc.SetText("m", "lg_bk");
    EXPECT_EQ(doc.ToText(), "{\"m\":\"lg_bk\",\"usr\":\"alice\"}");
    EXPECT_EQ(doc.GetCount(), 2);

    JsonObject leave;
    leave.SetText("m", "lve");
    leave.SetText("idx", "3");
    EXPECT_EQ(leave.ToText(), "{\"m\":\"lve\",\"idx\":\"3\"}");
}

// A plain value and the JSON string that it must be written as, quotes included.
struct EscapeCase {
    const char* value;
    const char* serialised;  // of the string alone
};

// Besides quotes, backslashes and control characters, certain invisible or special code points are
// written as escapes. Many rows put a range's end beside a neighbour outside it: U+0604 is escaped
// and U+0605 is not, U+200B is not and U+200C is. The slash stays as it is, although Parse accepts
// it escaped.
const EscapeCase kEscapeCases[] = {
    EscapeCase{"", "\"\""},
    EscapeCase{"plain text", "\"plain text\""},
    EscapeCase{"q\"b\\r\rn\n", "\"q\\\"b\\\\r\\rn\\n\""},
    EscapeCase{"\b\t\f/", "\"\\b\\t\\f/\""},
    EscapeCase{"\x01\x1F", "\"\\u0001\\u001f\""},
    EscapeCase{"\x7F", "\"\\u007f\""},
    EscapeCase{"\xC3\xA9\xE4\xB8\xAD", "\"\xC3\xA9\xE4\xB8\xAD\""},  // U+00E9 U+4E2D
    EscapeCase{"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009f\xC2\xA0\""},
    EscapeCase{"\xC2\xAD", "\"\\u00ad\""},
    EscapeCase{"\xD8\x80\xD8\x84\xD8\x85", "\"\\u0600\\u0604\xD8\x85\""},
    EscapeCase{"\xDC\x8F", "\"\\u070f\""},
    EscapeCase{"\xE1\x9E\xB4\xE1\x9E\xB5\xE1\x9E\xB6", "\"\\u17b4\\u17b5\xE1\x9E\xB6\""},
    EscapeCase{"\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8F\xE2\x80\x90",
               "\"\xE2\x80\x8B\\u200c\\u200f\xE2\x80\x90\""},
    EscapeCase{"\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xAF\xE2\x80\xB0",
               "\"\xE2\x80\xA7\\u2028\\u202f\xE2\x80\xB0\""},
    EscapeCase{"\xE2\x81\x9F\xE2\x81\xA0\xE2\x81\xAF\xE2\x81\xB0",
               "\"\xE2\x81\x9F\\u2060\\u206f\xE2\x81\xB0\""},
    EscapeCase{"\xEF\xBB\xBF", "\"\\ufeff\""},
    EscapeCase{"\xEF\xBF\xAF\xEF\xBF\xB0\xEF\xBF\xBF", "\"\xEF\xBF\xAF\\ufff0\\uffff\""},
    EscapeCase{"\xEF\xBF\xBD", "\"\\ufffd\""},
    EscapeCase{"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""}};

TEST(JsonEscapeTest, ValueReadsBackAndSerialisesWithTheEscapeSet) {
    for (const EscapeCase& c : kEscapeCases) {
        // Names the row in every failure below, since the loop runs all rows through the same
        // lines.
        SCOPED_TRACE(c.serialised);
        JsonObject doc;
        doc.SetText("v", c.value);
        EXPECT_EQ(doc.GetText("v"), c.value);
        // With true as second argument GetText returns the serialised value, quotes and escapes
        // included; without it, the plain characters.
        EXPECT_EQ(doc.GetText("v", true), c.serialised);
        EXPECT_EQ(doc.ToText(), std::string("{\"v\":") + c.serialised + "}");
        // The serialised form reads back as the same value.
        JsonObject again;
        ASSERT_TRUE(again.Parse(doc.ToText()));
        EXPECT_EQ(again.GetText("v"), c.value);
    }
}

TEST(JsonObjectTest, StringWithNulIsKept) {
    JsonObject doc;
    // The length is given because a view made from the literal alone would stop at the NUL and
    // store just the first letter.
    doc.SetText("v", std::string_view("a\0b", 3));
    EXPECT_EQ(doc.GetText("v"), std::string("a\0b", 3));
    EXPECT_EQ(doc.ToText(), "{\"v\":\"a\\u0000b\"}");
}

// Raw input bytes, possibly not valid UTF-8, and the valid UTF-8 that must come out.
struct Utf8Case {
    const char* input;
    const char* stored;  // what GetText gives back
};

// A macro rather than a constant, because adjacent string literals join at compile time. Some rows
// split a literal after a hex escape: a following a or b would otherwise be read as another hex
// digit.
#define FFFD "\xEF\xBF\xBD"
const Utf8Case kUtf8Cases[] = {
    Utf8Case{"\xC3", FFFD},
    Utf8Case{"a\x80"
             "b",
             "a" FFFD "b"},
    Utf8Case{"\xE2\x82", FFFD},
    Utf8Case{"\xE2\x82"
             "a",
             FFFD "a"},
    Utf8Case{"\xF0\x9F\x98", FFFD},
    Utf8Case{"\xC0\xAF", FFFD FFFD},
    Utf8Case{"\xE0\x80\x80", FFFD FFFD FFFD},
    Utf8Case{"\xED\xA0\x80", FFFD FFFD FFFD},  // an encoded surrogate
    Utf8Case{"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
    Utf8Case{"\xF5\xFE\xFF", FFFD FFFD FFFD},
    Utf8Case{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF is fine
    Utf8Case{"\xED\x9F\xBF", "\xED\x9F\xBF"}};
#undef FFFD

// A truncated sequence counts as one unit, so E2 82 gives one replacement. Bytes that cannot begin
// or continue a valid sequence count singly: after E0 the next byte must be at least A0, so E0 80
// 80 gives three. An encoded surrogate such as ED A0 80 and values above U+10FFFF are treated in
// the same way.
TEST(JsonInvalidUtf8Test, EachIllFormedSubsequenceBecomesOneReplacementCharacter) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.stored);
        JsonObject doc;
        doc.SetText("v", c.input);
        EXPECT_EQ(doc.GetText("v"), c.stored);
        JsonObject parsed;
        // The same bytes now arrive inside JSON text; bad UTF-8 in a string is replaced there and
        // does not fail the parse.
        ASSERT_TRUE(parsed.Parse(std::string("{\"v\":\"") + c.input + "\"}"));
        EXPECT_EQ(parsed.GetText("v"), c.stored);
        // The same rule applies to paths.
        parsed.SetText(c.input, "via path");
        // The member was set under the raw bytes and is read under the replaced ones. Both paths
        // must lead to the same name.
        EXPECT_EQ(parsed.GetText(c.stored), "via path");
    }
}

// A string can hold half of a surrogate pair, which UTF-8 cannot express. Plain reading therefore
// shows U+FFFD, while the serialised form keeps the escape and loses nothing. In w the two escapes
// form a proper pair, U+10FFFF, and come out as one character of four bytes.
TEST(JsonObjectTest, LoneSurrogateReadsAsReplacementCharacterOutsideJson) {
    JsonObject doc;
    ASSERT_TRUE(doc.Parse("{\"v\":\"x\\ud800y\",\"w\":\"\\udbff\\udfff\"}"));
    EXPECT_EQ(doc.GetText("v"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(doc.GetText("v", true), "\"x\\ud800y\"");
    EXPECT_EQ(doc.GetText("w"), "\xF4\x8F\xBF\xBF");
}

// One document read through many paths: plain text and serialised form.
struct PathCase {
    // The path, then what GetText returns for it without and with the serialised form. An empty
    // json column means that nothing was selected; a member holding null reads as an empty plain
    // text but serialises as null.
    const char* path;
    const char* plain;
    const char* json;
};

// The names n and N differ only in case, and big overflows to infinity, so both of its forms read
// null.
const char* const kPathDocument =
    "{\"n\":0,\"m\":-1,\"s\":\"a\\\"b\",\"z\":null,\"t\":true,\"f\":false,"
    "\"o\":{\"x\":{\"y\":\"deep\"}},\"a\":[10,{\"k\":\"v\"},[1,2]],\"$plugin\":\"P\","
    "\"\xE5\x90\x8D\":\"name\",\"N\":\"upper\",\"d\":1.5e300,\"big\":1e999}";

// Spaces and tabs around a name are ignored, but not inside an index. An index consists of digits
// only: 002 is element 2, while a sign, a blank, nothing at all or a number too large selects
// nothing. An empty step, as in o..x or o., makes the whole path select nothing.
const PathCase kPathCases[] = {
    PathCase{"n", "0", "0"}, PathCase{"m", "-1", "-1"}, PathCase{"s", "a\"b", "\"a\\\"b\""},
    PathCase{"z", "", "null"}, PathCase{"t", "true", "true"}, PathCase{"f", "false", "false"},
    PathCase{"d", "1.5e+300", "1.5e+300"}, PathCase{"big", "null", "null"},
    PathCase{"o", "{\"x\":{\"y\":\"deep\"}}", "{\"x\":{\"y\":\"deep\"}}"},
    PathCase{"o.x.y", "deep", "\"deep\""}, PathCase{" o .\tx . y ", "deep", "\"deep\""},
    PathCase{"$plugin ", "P", "\"P\""}, PathCase{"\xE5\x90\x8D", "name", "\"name\""},
    PathCase{"N", "upper", "\"upper\""}, PathCase{"a[0]", "10", "10"},
    PathCase{"a[1].k", "v", "\"v\""}, PathCase{"a[2][1]", "2", "2"},
    PathCase{"a[002]", "[1,2]", "[1,2]"},
    PathCase{"a", "[10,{\"k\":\"v\"},[1,2]]", "[10,{\"k\":\"v\"},[1,2]]"},
    // Selecting nothing.
    PathCase{"", "", ""}, PathCase{"missing", "", ""}, PathCase{"missing.x", "", ""},
    PathCase{"z.x", "", ""}, PathCase{"s.x", "", ""}, PathCase{"s[0]", "", ""},
    PathCase{"o[0]", "", ""}, PathCase{"a.k", "", ""}, PathCase{"a[3]", "", ""},
    PathCase{"a[3].k", "", ""}, PathCase{"a[99999999999999999999999]", "", ""},
    PathCase{"a[x]", "", ""}, PathCase{"a[]", "", ""}, PathCase{"a[-1]", "", ""},
    PathCase{"a[ 1]", "", ""}, PathCase{"a[1]k", "", ""}, PathCase{"a[1", "", ""},
    PathCase{"a]", "", ""}, PathCase{"o..x", "", ""}, PathCase{"o.", "", ""},
    PathCase{".o", "", ""}, PathCase{"o. .x", "", ""}, PathCase{"[0]", "", ""},
    PathCase{"n ", "0", "0"}, PathCase{"O", "", ""}, PathCase{"$plugin.", "", ""}};

TEST(JsonPathTest, GetTextSelects) {
    JsonObject doc;
    ASSERT_TRUE(doc.Parse(kPathDocument));
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(doc.GetText(c.path), c.plain) << c.path;
        EXPECT_EQ(doc.GetText(c.path, true), c.json) << c.path;
    }
}

TEST(JsonPathTest, LeadingIndexStepSelectsAnElementOfAnArrayDocument) {
    JsonObject doc;
    ASSERT_TRUE(doc.Parse("[\"first\",{\"k\":\"v\"},[7]]"));
    EXPECT_EQ(doc.GetText("[0]"), "first");
    EXPECT_EQ(doc.GetText("[1]", true), "{\"k\":\"v\"}");
    EXPECT_EQ(doc.GetText("[1].k"), "v");
    EXPECT_EQ(doc.GetText("[2][0]"), "7");
    // An index past the end and a name applied to an array both give an empty text, not an error.
    EXPECT_EQ(doc.GetText("[3]"), "");
    EXPECT_EQ(doc.GetText("k"), "");
    EXPECT_EQ(doc.GetMemberObject("[1]").ToText(), "{\"k\":\"v\"}");
    // Only GetText and GetMemberObject take a leading index step.
    EXPECT_EQ(doc.GetJson("[0]"), "");
    EXPECT_FALSE(doc.Has("[0]"));
    EXPECT_EQ(doc.GetType("[0]"), JsonObject::kTypeNull);
    // Setters refuse a leading index too, and the refusal leaves the document unchanged.
    doc.SetText("[0]", "changed");
    EXPECT_EQ(doc.GetText("[0]"), "first");
}

TEST(JsonSetTextTest, FollowsTheSettingRules) {
    struct Case {
        const char* start;
        const char* path;
        const char* value;
        // When true, the value is parsed as JSON and stored as that value; when false, it is
        // stored as a string even if it looks like JSON.
        bool asJson;
        const char* result;
    };
    // Only the last step of a path may create something; o.b needs an existing object o. An index
    // past the end extends the array with nulls, so a[2] on [1] gives [1,null,"x"], but a huge
    // index is refused. With asJson an empty value stands for an empty object, and malformed JSON
    // leaves the old value in place.
    const Case cases[] = {
        {"{}", "a", "x", false, "{\"a\":\"x\"}"},
        {"{\"a\":1,\"b\":2}", "a", "x", false, "{\"a\":\"x\",\"b\":2}"},
        {"{}", "$plugin ", "P", false, "{\"$plugin\":\"P\"}"},
        {"{}", " a\t", "", false, "{\"a\":\"\"}"},
        {"{\"o\":{}}", "o.b", "x", false, "{\"o\":{\"b\":\"x\"}}"},
        {"{}", "o.b", "x", false, "{}"},                        // no member o
        {"{\"o\":\"s\"}", "o.b", "x", false, "{\"o\":\"s\"}"},  // o is no object
        {"{\"o\":null}", "o.b", "x", false, "{\"o\":null}"},
        {"{\"a\":[1]}", "a[0]", "x", false, "{\"a\":[\"x\"]}"},
        {"{\"a\":[1]}", "a[2]", "x", false, "{\"a\":[1,null,\"x\"]}"},
        {"{\"a\":[]}", "a[0]", "x", false, "{\"a\":[\"x\"]}"},
        {"{\"a\":[{}]}", "a[0].b", "x", false, "{\"a\":[{\"b\":\"x\"}]}"},
        {"{\"a\":[{}]}", "a[1].b", "x", false, "{\"a\":[{}]}"},
        {"{\"a\":{}}", "a[0]", "x", false, "{\"a\":{}}"},
        {"{\"a\":[]}", "a[5000000]", "x", false, "{\"a\":[]}"},  // refused: would fill memory
        {"{}", "", "x", false, "{}"},
        {"{}", "a..b", "x", false, "{}"},
        {"{}", "a.", "x", false, "{}"},
        {"{}", "a[x]", "x", false, "{}"},
        {"[1]", "[0]", "x", false, "[1]"},
        {"[1]", "a", "x", false, "[1]"},
        {"\"s\"", "a", "x", false, "\"s\""},
        {"{}", "a", "{\"q\":[1,\"2\"]}", true, "{\"a\":{\"q\":[1,\"2\"]}}"},
        {"{}", "a", "", true, "{\"a\":{}}"},
        {"{}", "a", "null", true, "{\"a\":null}"},
        {"{}", "a", " 7 ", true, "{\"a\":7}"},
        {"{\"a\":1}", "a", "{bad", true, "{\"a\":1}"},
        {"{\"a\":1}", "a", "1 2", true, "{\"a\":1}"},
        {"{}", "a", "{\"x\":1}", false, "{\"a\":\"{\\\"x\\\":1}\"}"},
    };
    for (const Case& c : cases) {
        JsonObject doc;
        ASSERT_TRUE(doc.Parse(c.start)) << c.start;
        doc.SetText(c.path, c.value, c.asJson);
        // A refused call reports nothing through a return value here, so the complete text is
        // compared to show that the document kept its content.
        EXPECT_EQ(doc.ToText(), c.result) << c.start << " " << c.path << " " << c.value;
    }
}

// A null root is not turned into an object by any of these setters, whether null came from the
// text itself or from a failed parse. A caller must give a whole new value first.
TEST(JsonSetTextTest, NullDocumentTakesNoMember) {
    JsonObject doc;
    EXPECT_FALSE(doc.Parse("null"));
    doc.SetText("m", "x");
    doc.SetNumber("n", 1);
    doc.SetRaw("r", "{}");
    doc.Push("p", "list");
    EXPECT_EQ(doc.ToText(), "null");
    EXPECT_EQ(doc.GetText("m"), "");
    EXPECT_FALSE(doc.Parse("{\"a\":1,}"));
    doc.SetText("m", "x");
    EXPECT_EQ(doc.ToText(), "null");
}

TEST(JsonSetTextTest, ManyMembersAndGrowingArraysKeepTheirOrder) {
    JsonObject doc;
    std::string expected = "{";
    for (int i = 0; i < 300; ++i) {
        doc.SetText("k" + std::to_string(i), std::to_string(i));
        if (i > 0)
            expected += ",";
        expected += "\"k" + std::to_string(i) + "\":\"" + std::to_string(i) + "\"";
    }
    expected += "}";
    doc.SetText("k7", "seven");
    // Eight is the length of "k7":"7" with its quotes. The quotes and the colon in the search keep
    // it from matching k70 to k79.
    expected.replace(expected.find("\"k7\":\"7\""), 8, "\"k7\":\"seven\"");
    EXPECT_EQ(doc.ToText(), expected);
    EXPECT_EQ(doc.GetCount(), 300);
}

TEST(JsonParseTest, DuplicatesInLargeObjectsKeepTheLaterValue) {
    // Large enough for the hashed duplicate check.
    std::string text = "{";
    // Names repeat every 50 entries: k0 receives 0, 50, 100 and 150 and must end as 150, and k49
    // ends as 199. With end that leaves 51 members, in the order of first appearance.
    for (int i = 0; i < 200; ++i)
        text += "\"k" + std::to_string(i % 50) + "\":" + std::to_string(i) + ",";
    text += "\"end\":true}";
    JsonObject doc;
    ASSERT_TRUE(doc.Parse(text));
    EXPECT_EQ(doc.GetCount(), 51);
    std::vector<std::string> keys;
    doc.GetKeys(keys);
    ASSERT_EQ(keys.size(), 51u);
    EXPECT_EQ(keys[0], "k0");
    EXPECT_EQ(keys[49], "k49");
    EXPECT_EQ(keys[50], "end");
    EXPECT_EQ(doc.GetText("k0"), "150");
    EXPECT_EQ(doc.GetText("k49"), "199");
}

TEST(JsonSharingTest, CopySharesAndInitDetaches) {
    JsonObject first;
    // Copy makes a second handle on the same document, not a duplicate, so a change through either
    // handle shows in both.
    JsonObject second = first.Copy();
    second.SetText("m", "x");
    EXPECT_EQ(first.ToText(), "{\"m\":\"x\"}");
    // Parse replaces the shared document for both handles, a failed one too.
    EXPECT_FALSE(first.Parse("oops"));
    EXPECT_EQ(second.ToText(), "null");
    EXPECT_TRUE(second.Parse("[1]"));
    EXPECT_EQ(first.ToText(), "[1]");
    // Destroying one handle leaves the other usable.
    first.Destroy();
    // Destroy releases only this handle's share; the handle then reads as null while the other
    // still sees the array.
    EXPECT_EQ(first.ToText(), "null");
    EXPECT_EQ(second.ToText(), "[1]");
    second.Push("2");
    EXPECT_EQ(second.ToText(), "[1,\"2\"]");
    // Init gives a new document; the copy keeps the old one.
    JsonObject third = second.Copy();
    // Init differs from Parse here: it gives this handle a new document of its own, whereas Parse
    // replaces the content that all sharing handles see.
    second.Init();
    EXPECT_EQ(second.ToText(), "{}");
    EXPECT_EQ(third.ToText(), "[1,\"2\"]");
}

// Moving takes the document along with its members. After Destroy, reads give empty results and
// SetText has no effect, but the handle is not dead: Parse gives it a document again.
TEST(JsonSharingTest, ReleasedAndMovedFromHandlesHoldANullDocument) {
    JsonObject doc;
    doc.SetText("a", "1");
    JsonObject moved(std::move(doc));
    EXPECT_EQ(moved.ToText(), "{\"a\":\"1\"}");
    moved.Destroy();
    EXPECT_EQ(moved.ToText(), "null");
    EXPECT_EQ(moved.GetText("a"), "");
    EXPECT_EQ(moved.GetCount(), 0);
    moved.SetText("a", "1");
    EXPECT_EQ(moved.ToText(), "null");
    EXPECT_TRUE(moved.Parse("{\"b\":2}"));
    EXPECT_EQ(moved.GetText("b"), "2");
    JsonObject assigned;
    // Assigns from the temporary handle that Copy returns, so assigned and moved then refer to the
    // same document.
    assigned = moved.Copy();
    EXPECT_EQ(assigned.ToText(), "{\"b\":2}");
}

TEST(JsonSharingTest, ReleasedHandleStaysNullUntilAWholeValueIsGiven) {
    JsonObject doc;
    doc.Destroy();
    // Malformed JSON must not create an array as a side effect, and Reset does not bring a
    // document back either.
    doc.Push("{bad", "", true);
    doc.SetValue("{bad", true);
    doc.Reset(3);
    EXPECT_EQ(doc.ToText(), "null");
    // A valid Push without a path does revive the handle: the null root becomes an array holding
    // the new element.
    doc.Push("x");
    EXPECT_EQ(doc.ToText(), "[\"x\"]");
    doc.Destroy();
    doc.SetValue("1", true);
    EXPECT_EQ(doc.ToText(), "1");
}

TEST(JsonObjectTest, LongLivedDocumentChangedOftenKeepsItsValuesAndBoundedMemory) {
    JsonObject doc;
    ASSERT_TRUE(doc.Parse("{\"keep\":{\"list\":[1,\"two\",{\"three\":3}]},\"s\":\"\"}"));
    JsonObject copy = doc.Copy();
    const std::string filler(300, 'x');
    std::string expectedList = "[1,\"two\",{\"three\":3}";
    // Adds the bytes in use on the heap to those in separately mapped blocks, because glibc serves
    // large requests by mapping and leaves them out of the heap figure.
    auto allocated = [] {
        struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;  // heap and mapped blocks
    };
    // Taken after the small document and the filler exist, so the later difference reflects what
    // the loop adds.
    size_t before = allocated();
    size_t peak = 0;
    for (int i = 0; i < 20000; ++i) {
        doc.SetText("s", filler + std::to_string(i));
        doc.SetRaw("raw", "{\"n\":" + std::to_string(i) + ",\"t\":[true,null]}");
        // Every thousandth pass also grows the nested list, 20 times in all, which shows that live
        // values survive while s and raw are replaced. The peak is sampled at these passes.
        if (i % 1000 == 0) {
            doc.Push(std::to_string(i), "keep.list");
            expectedList += ",\"" + std::to_string(i) + "\"";
            peak = std::max(peak, allocated());
        }
    }
    // Reads through the copy, which shares the document and so must see the final state. The list
    // text is kept without its closing bracket during the loop and is closed here.
    EXPECT_EQ(copy.ToText(), "{\"keep\":{\"list\":" + expectedList + "]},\"s\":\"" + filler +
                                 "19999\",\"raw\":{\"n\":19999,\"t\":[true,null]}}");
    // About 20 MB of values were replaced; what stays allocated is a small multiple of the live
    // document. (Under AddressSanitizer the allocator keeps no such statistics.)
    if (before == 0 && peak == 0)
        GTEST_SKIP() << "no allocator statistics";
    // The bound is 4 MiB, well below the total of the replaced values, so keeping every old value
    // would fail it.
    EXPECT_LT(peak - before, size_t{4} << 20);
}

TEST(JsonDeepInputTest, FailsCleanlyPastTheNestingLimit) {
    JsonObject doc;
    EXPECT_FALSE(doc.Parse(std::string(100000, '[')));
    EXPECT_EQ(doc.ToText(), "null");
    std::string objects;
    for (int i = 0; i < 250000; ++i)
        objects += "{\"a\":";
    // At first the objects are also unclosed. Once the value and all closing braces are added
    // below, the text is well formed, and depth is the one reason left to refuse it.
    EXPECT_FALSE(doc.Parse(objects));
    objects += "1";
    objects.append(250000, '}');
    EXPECT_FALSE(doc.Parse(objects));
    EXPECT_EQ(doc.ToText(), "null");
    std::string closed = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(doc.Parse(closed));
}

// Fixes the limit from both sides: 512 nested arrays are read and written back unchanged, and one
// more level fails.
TEST(JsonDeepInputTest, LimitIs512Levels) {
    JsonObject doc;
    std::string at = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(doc.Parse(at));
    EXPECT_EQ(doc.ToText(), at);
    std::string past = std::string(513, '[') + std::string(513, ']');
    EXPECT_FALSE(doc.Parse(past));
}

TEST(JsonDeepInputTest, DocumentsDeepenedBySettingStillSerialise) {
    // Setting can nest past the reading limit; writing must cope without recursion.
    const std::string level = std::string(400, '[') + "{}" + std::string(400, ']');
    // Each piece is 400 arrays around an empty object, within the reading limit, so SetRaw can
    // parse it. Only the assembled document goes beyond.
    JsonObject tower;
    tower.SetRaw("x", level);
    std::string path = "x";
    for (int i = 0; i < 4; ++i) {
        // Four hundred index steps lead through the arrays of the last piece to its innermost
        // object, which the next SetRaw replaces with another piece. The first piece and four
        // replacements make 5 times 400, or 2000 levels.
        for (int k = 0; k < 400; ++k)
            path += "[0]";
        tower.SetRaw(path, level);
    }
    // The path now ends at the outermost array of the last piece, which shows that the deepest
    // replacement took place.
    EXPECT_EQ(tower.GetType(path), JsonObject::kTypeArray);
    EXPECT_EQ(tower.ToText(),
              "{\"x\":" + std::string(2000, '[') + "{}" + std::string(2000, ']') + "}");
    // A detached copy is read back from the serialised form, which is past the limit.
    EXPECT_EQ(tower.GetMemberObject("x").ToText(), "null");
}

}  // namespace
}  // namespace tessarin
