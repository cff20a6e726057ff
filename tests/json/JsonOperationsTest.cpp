// The further operations: resets, numbers, serialised values, detached copies, arrays,
// presence, member names and kinds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/JsonObject.h"

namespace tessarin {
namespace {

// Tests that start from a document, often parsed from a literal by Parsed, run one group of
// operations on it, and compare the serialised text or the values read back with expected
// literals. Parsed reports bad text as a non-fatal failure, so the test goes on with whatever
// document resulted. Tables that change the document parse a fresh one for each row, while tables
// that just read share one. Copies made with Copy share their content with the source, and objects
// from GetMemberObject do not; several tests depend on that difference.
JsonObject Parsed(const char* text) {
    JsonObject doc;
    EXPECT_TRUE(doc.Parse(text)) << text;
    return doc;
}

TEST(JsonResetTest, KindNumbersDifferFromTypeCodes) {
    JsonObject doc = Parsed("{\"a\":1}");
    // The numbers Reset takes are a separate set from those GetType returns. An object reports
    // type 5, yet Reset(5) makes an array, which reports 4, so a value from GetType must not be
    // passed to Reset.
    doc.Reset(JsonObject::kResetObject);
    EXPECT_EQ(doc.GetType(), JsonObject::kTypeObject);
    EXPECT_EQ(doc.GetType(), 5);
    EXPECT_EQ(doc.ToText(), "{}");
    doc.Reset(5);
    EXPECT_EQ(doc.GetType(), 4);
    EXPECT_EQ(doc.ToText(), "[]");
    // The array gets an element first, so that a Reset which does nothing can be told apart from
    // one that makes a new empty array.
    doc.Push("x");
    for (int other : {1, 2, 3, 6, -1, 100}) {
        doc.Reset(other);
        EXPECT_EQ(doc.ToText(), "[\"x\"]") << other;
    }
    doc.Reset(0);
    EXPECT_EQ(doc.ToText(), "null");
    EXPECT_EQ(doc.GetType(), JsonObject::kTypeNull);
    // Clear gives an empty object even when the document was null, whereas Reset(0) gives null.
    doc.Clear();
    EXPECT_EQ(doc.ToText(), "{}");
}

// Changes are made from both sides in turn, Clear through doc and Reset through copy, to show that
// neither handle is cut off from the shared content when it is emptied or changes kind.
TEST(JsonResetTest, ResetAndClearAreSeenThroughCopies) {
    JsonObject doc = Parsed("[1,2]");
    JsonObject copy = doc.Copy();
    doc.Clear();
    EXPECT_EQ(copy.ToText(), "{}");
    copy.Reset(JsonObject::kResetArray);
    EXPECT_EQ(doc.ToText(), "[]");
}

TEST(JsonNumberTest, SetAndGetNumber) {
    JsonObject doc;
    doc.SetNumber("n", 2.5);
    doc.SetNumber("i", -3);
    // JSON has no way to write infinity or NaN, so both serialise as null. The stored number is
    // kept all the same: GetNumber below still returns infinity for this member.
    doc.SetNumber("inf", std::numeric_limits<double>::infinity());
    doc.SetNumber("nan", std::numeric_limits<double>::quiet_NaN());
    doc.SetText("s", "5");
    EXPECT_EQ(doc.ToText(), "{\"n\":2.5,\"i\":-3,\"inf\":null,\"nan\":null,\"s\":\"5\"}");
    EXPECT_EQ(doc.GetNumber("n"), 2.5);
    EXPECT_EQ(doc.GetNumber("i"), -3);
    EXPECT_TRUE(std::isinf(doc.GetNumber("inf")));
    // Anything that is not a number reads as 0.
    EXPECT_EQ(doc.GetNumber("s"), 0);
    EXPECT_EQ(doc.GetNumber("missing"), 0);
    EXPECT_EQ(doc.GetNumber(""), 0);
    doc.SetNumber("n", 7);
    EXPECT_EQ(doc.GetText("n"), "7");
    // A dot in the name makes it a path, and a missing parent is not created, so the call leaves
    // no trace.
    doc.SetNumber("a.b", 1);  // no member a
    EXPECT_EQ(doc.Has("a"), false);
    JsonObject arrays = Parsed("{\"a\":[]}");
    // Setting past the end of an array fills the gap with nulls: index 1 of an empty array gives
    // null at 0 and 4 at 1.
    arrays.SetNumber("a[1]", 4);
    EXPECT_EQ(arrays.ToText(), "{\"a\":[null,4]}");
    EXPECT_EQ(arrays.GetNumber("a[1]"), 4);
}

TEST(JsonSetRawTest, ReadsTheTextAsJson) {
    struct Case {
        const char* path;
        const char* json;
        const char* result;
    };
    // Valid JSON adds or replaces the member. Text that is empty, cut short or has a trailing
    // comma leaves the old value 1 in place, and so does a path whose parent x does not exist.
    const Case cases[] = {
        {"a", "[1,{\"b\":null}]", "{\"k\":1,\"a\":[1,{\"b\":null}]}"},
        {"k", "\"s\"", "{\"k\":\"s\"}"},
        {"k", "null", "{\"k\":null}"},
        {"k", "", "{\"k\":1}"},  // empty changes nothing, unlike SetText with the flag
        {"k", "[1,", "{\"k\":1}"},
        {"k", "{\"a\":1,}", "{\"k\":1}"},
        {"x.y", "1", "{\"k\":1}"},
    };
    for (const Case& c : cases) {
        JsonObject doc = Parsed("{\"k\":1}");
        doc.SetRaw(c.path, c.json);
        EXPECT_EQ(doc.ToText(), c.result) << c.path << " " << c.json;
    }
}

TEST(JsonGetJsonTest, SerialisedValueOrEmpty) {
    JsonObject doc = Parsed("{\"a\":{\"b\":[1,\"x\"]},\"z\":null,\"s\":\"q\\\"\"}");
    EXPECT_EQ(doc.GetJson("a"), "{\"b\":[1,\"x\"]}");
    EXPECT_EQ(doc.GetJson("a.b[1]"), "\"x\"");
    // A null member gives the text null while a missing one gives an empty string, so GetJson can
    // tell the two apart. An empty path also gives an empty string, not the whole document.
    EXPECT_EQ(doc.GetJson("z"), "null");
    EXPECT_EQ(doc.GetJson("s"), "\"q\\\"\"");
    EXPECT_EQ(doc.GetJson("missing"), "");
    EXPECT_EQ(doc.GetJson(""), "");
}

TEST(JsonGetMemberObjectTest, GivesADetachedCopy) {
    // 1e999 is beyond the range of a double, which ends near 1.8e308, and is read as infinity.
    JsonObject doc = Parsed("{\"a\":{\"b\":1},\"inf\":1e999,\"n\":null}");
    JsonObject part = doc.GetMemberObject("a");
    EXPECT_EQ(part.ToText(), "{\"b\":1}");
    // Each side is changed after the copy was taken: c goes into part and d into doc. The two
    // checks that follow fail if either change shows up on the other side.
    part.SetText("c", "2");
    doc.SetText("a.d", "3");
    EXPECT_EQ(part.ToText(), "{\"b\":1,\"c\":\"2\"}");
    EXPECT_EQ(doc.ToText(), "{\"a\":{\"b\":1,\"d\":\"3\"},\"inf\":null,\"n\":null}");

    // A missing path gives a null document, not an empty object. SetText has no effect on it until
    // Reset turns it into an object, and even then nothing is written back to doc.
    JsonObject missing = doc.GetMemberObject("nothing");
    EXPECT_EQ(missing.ToText(), "null");
    missing.SetText("x", "1");
    EXPECT_EQ(missing.ToText(), "null");
    missing.Reset(JsonObject::kResetObject);
    missing.SetText("x", "1");
    EXPECT_EQ(missing.ToText(), "{\"x\":\"1\"}");
    EXPECT_EQ(doc.GetText("x"), "");

    // Read back from the serialised form: an infinite number becomes null.
    EXPECT_EQ(doc.GetMemberObject("inf").GetType(), JsonObject::kTypeNull);
    EXPECT_EQ(doc.GetMemberObject("n").ToText(), "null");
}

TEST(JsonPushTest, AppendsAndMakesArrays) {
    JsonObject doc;
    doc.Push("a", "list");
    EXPECT_EQ(doc.ToText(), "{\"list\":[\"a\"]}");
    doc.Push("b", "list");
    EXPECT_EQ(doc.ToText(), "{\"list\":[\"a\",\"b\"]}");
    doc.Push("{\"c\":3}", "list", true);
    EXPECT_EQ(doc.ToText(), "{\"list\":[\"a\",\"b\",{\"c\":3}]}");
    // With the flag set, empty or broken JSON appends nothing, so the count stays at 3. Without
    // the flag, the empty string pushed next is a real element and lands at index 3.
    doc.Push("", "list", true);
    doc.Push("[1,", "list", true);
    EXPECT_EQ(doc.GetCount("list"), 3);
    doc.Push("", "list");
    EXPECT_EQ(doc.GetItem(3, "list", true), "\"\"");
    doc.Push("x", "list[2].c");  // a number becomes an array
    EXPECT_EQ(doc.GetJson("list[2]"), "{\"c\":[\"x\"]}");
    // The list has 4 elements here, so indices 4 to 8 are filled with nulls and the new array goes
    // to index 9, which makes the count 10.
    doc.Push("y", "list[9]");  // grows the parent by the setting rules
    EXPECT_EQ(doc.GetCount("list"), 10);
    EXPECT_EQ(doc.GetItem(9, "list", true), "[\"y\"]");
}

TEST(JsonPushTest, ReplacesOtherValuesAndNeedsAParent) {
    struct Case {
        const char* start;
        const char* path;
        const char* result;
    };
    // A value that is not an array is dropped and replaced by a new array holding the pushed
    // element, and an existing array is appended to. An empty path applies the same rule to the
    // whole document. Where the parent is missing, or the path is just [0] on a root array,
    // nothing changes.
    const Case cases[] = {
        {"{\"s\":\"text\"}", "s", "{\"s\":[\"v\"]}"},
        {"{\"s\":null}", "s", "{\"s\":[\"v\"]}"},
        {"{\"s\":{\"a\":1}}", "s", "{\"s\":[\"v\"]}"},
        {"{\"s\":[]}", "s", "{\"s\":[\"v\"]}"},
        {"{}", "a.b", "{}"},
        {"{}", "a..b", "{}"},
        {"{\"a\":1}", "", "[\"v\"]"},
        {"[1]", "", "[1,\"v\"]"},
        {"\"s\"", "", "[\"v\"]"},
        {"[1]", "[0]", "[1]"},
    };
    for (const Case& c : cases) {
        JsonObject doc = Parsed(c.start);
        doc.Push("v", c.path);
        EXPECT_EQ(doc.ToText(), c.result) << c.start << " " << c.path;
    }
    JsonObject null;
    // Parse returns false for the text null, so this case cannot go through Parsed, which expects
    // true. The document is null afterwards, and Push still turns it into an array.
    EXPECT_FALSE(null.Parse("null"));
    null.Push("v");
    EXPECT_EQ(null.ToText(), "[\"v\"]");
}

TEST(JsonPushTest, ManyElementsKeepTheirOrder) {
    JsonObject doc;
    std::string expected = "[";
    for (int i = 0; i < 1000; ++i) {
        // The first push turns the new document into an array. The flag makes each element a
        // number, so the expected text has no quotes.
        doc.Push(std::to_string(i), "", true);
        expected += (i ? "," : "") + std::to_string(i);
    }
    EXPECT_EQ(doc.ToText(), expected + "]");
    EXPECT_EQ(doc.GetCount(), 1000);
}

TEST(JsonGetItemTest, ReadsElementsLikeGetText) {
    JsonObject doc = Parsed("[\"a\",0,null,true,{\"k\":\"v\"}]");
    struct Case {
        int index;
        const char* plain;
        const char* json;
    };
    // The plain form drops the quotes of a string and gives an empty string for null. With the
    // flag, null reads as the text null, so a null element at 2 differs from an index outside the
    // array, which gives an empty string in both forms.
    const Case cases[] = {
        {0, "a", "\"a\""},
        {1, "0", "0"},
        {2, "", "null"},
        {3, "true", "true"},
        {4, "{\"k\":\"v\"}", "{\"k\":\"v\"}"},
        {5, "", ""},
        {-1, "", ""},
        {std::numeric_limits<int>::max(), "", ""},
        {std::numeric_limits<int>::min(), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.GetItem(c.index), c.plain) << c.index;
        EXPECT_EQ(doc.GetItem(c.index, "", true), c.json) << c.index;
    }
    JsonObject nested = Parsed("{\"l\":[\"x\",[\"y\"]],\"o\":{\"a\":1}}");
    EXPECT_EQ(nested.GetItem(0, "l"), "x");
    // The path picks the array and the index then picks within it: l[1] is the inner array, whose
    // item 0 is y.
    EXPECT_EQ(nested.GetItem(0, "l[1]"), "y");
    EXPECT_EQ(nested.GetItem(0, "o"), "");  // objects have no elements
    EXPECT_EQ(nested.GetItem(0), "");
}

TEST(JsonSetItemTest, SetsElementsOfTheWholeDocument) {
    struct Case {
        const char* start;
        int index;
        const char* value;
        bool asJson;
        const char* result;
    };
    // An index equal to the length appends, and a larger one pads with nulls: index 3 on an empty
    // array gives three nulls and then x. A negative index is ignored, not counted from the end as
    // in RemoveItem, and the largest int is refused instead of growing the array. A document that
    // is not an array is left alone, whereas Push would replace it.
    const Case cases[] = {
        {"[]", 3, "x", false, "[null,null,null,\"x\"]"},
        {"[1,2]", 0, "x", false, "[\"x\",2]"},
        {"[1,2]", 2, "x", false, "[1,2,\"x\"]"},
        {"[1,2]", 1, "{\"a\":[]}", true, "[1,{\"a\":[]}]"},
        {"[1,2]", 1, "{bad", true, "[1,2]"},
        {"[1,2]", 1, "", true, "[1,2]"},
        {"[1,2]", 1, "", false, "[1,\"\"]"},
        {"[1,2]", -1, "x", false, "[1,2]"},
        {"[1,2]", std::numeric_limits<int>::max(), "x", false, "[1,2]"},
        {"{\"a\":1}", 0, "x", false, "{\"a\":1}"},
        {"\"s\"", 0, "x", false, "\"s\""},
    };
    for (const Case& c : cases) {
        JsonObject doc = Parsed(c.start);
        doc.SetItem(c.index, c.value, c.asJson);
        EXPECT_EQ(doc.ToText(), c.result) << c.start << " " << c.index << " " << c.value;
    }
}

TEST(JsonRemoveItemTest, RemovesOneElement) {
    struct Case {
        int index;
        const char* result;
    };
    // Negative indices count from the end, so -1 removes 3 and -2 removes 2. Those that reach
    // before the start are clamped to the first element: -5 has the same result as -4. Indices
    // past the end remove nothing.
    const Case cases[] = {
        {0, "[1,2,3]"},
        {1, "[0,2,3]"},
        {3, "[0,1,2]"},
        {4, "[0,1,2,3]"},
        {99, "[0,1,2,3]"},
        {-1, "[0,1,2]"},
        {-2, "[0,1,3]"},
        {-4, "[1,2,3]"},
        {-5, "[1,2,3]"},
        {std::numeric_limits<int>::min(), "[1,2,3]"},
        {std::numeric_limits<int>::max(), "[0,1,2,3]"},
    };
    for (const Case& c : cases) {
        JsonObject doc = Parsed("[0,1,2,3]");
        doc.RemoveItem(c.index);
        EXPECT_EQ(doc.ToText(), c.result) << c.index;
    }
    JsonObject empty = Parsed("[]");
    // The clamping of negative indices must not apply when there is no element to remove.
    empty.RemoveItem(-1);
    empty.RemoveItem(0);
    EXPECT_EQ(empty.ToText(), "[]");
    JsonObject object = Parsed("{\"a\":1}");
    object.RemoveItem(0);
    object.RemoveItem(-1);
    EXPECT_EQ(object.ToText(), "{\"a\":1}");
    // Removing then appending reuses nothing it should not.
    JsonObject doc = Parsed("[0,1,2]");
    doc.RemoveItem(0);
    doc.Push("3", "", true);
    EXPECT_EQ(doc.ToText(), "[1,2,3]");
}

TEST(JsonSetValueTest, ReplacesTheWholeDocument) {
    JsonObject doc = Parsed("{\"a\":1}");
    // The copy is taken once and checked after each replacement, which shows that SetValue changes
    // the shared content and does not give doc a new one of its own.
    JsonObject copy = doc.Copy();
    doc.SetValue("text \"q\"");
    EXPECT_EQ(copy.ToText(), "\"text \\\"q\\\"\"");
    doc.SetValue("[1,{\"b\":2}]", true);
    EXPECT_EQ(copy.ToText(), "[1,{\"b\":2}]");
    doc.SetValue("{bad", true);
    doc.SetValue("", true);
    EXPECT_EQ(doc.ToText(), "[1,{\"b\":2}]");
    doc.SetValue("null", true);
    EXPECT_EQ(doc.ToText(), "null");
    // Without the flag an empty text is a value, so the document becomes an empty string. With the
    // flag, as above, it changes nothing.
    doc.SetValue("");
    EXPECT_EQ(doc.ToText(), "\"\"");
}

TEST(JsonHasTest, TrueForValuesThatAreNotNull) {
    // The members f, n and s hold false, 0 and an empty string, so a Has that tested for truth
    // instead of for null would fail here.
    JsonObject doc = Parsed("{\"z\":null,\"f\":false,\"n\":0,\"s\":\"\",\"o\":{\"z\":null}}");
    for (const char* path : {"f", "n", "s", "o"})
        EXPECT_TRUE(doc.Has(path)) << path;
    for (const char* path : {"z", "o.z", "missing", "o.missing", "", "f.x"})
        EXPECT_FALSE(doc.Has(path)) << path;
}

TEST(JsonGetKeysTest, NamesInMemberOrderOrIndices) {
    // The vector starts with an entry so that the checks also prove that GetKeys replaces its
    // content and does not append.
    std::vector<std::string> keys = {"stale"};
    JsonObject doc = Parsed("{\"b\":1,\"a\":[5,6,7],\"\xE4\xB8\xAD\":{},\"s\":\"x\"}");
    doc.GetKeys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "\xE4\xB8\xAD", "s"}));
    doc.GetKeys(keys, "a");
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
    doc.GetKeys(keys, "\xE4\xB8\xAD");
    EXPECT_TRUE(keys.empty());
    // The call before left the vector empty, so it needs a new entry; otherwise the next check
    // would pass even if GetKeys did not touch it.
    keys = {"stale"};
    doc.GetKeys(keys, "s");
    EXPECT_TRUE(keys.empty());
    keys = {"stale"};
    doc.GetKeys(keys, "missing");
    EXPECT_TRUE(keys.empty());
    JsonObject parsed = Parsed("{\"b\":1,\"a\":2}");
    parsed.GetKeys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
}

TEST(JsonGetCountAndTypeTest, CountsAndKindCodes) {
    JsonObject doc = Parsed(
        "{\"o\":{},\"a\":[1,2,3],\"s\":\"abc\",\"n\":1,\"t\":true,\"f\":false,\"z\":null,"
        "\"p\":{\"q\":[{}]}}");
    struct Case {
        const char* path;
        int count;
        int type;
    };
    // The count covers direct children of arrays and objects. Scalars give 0, so the string abc
    // does not count as 3. A missing or malformed path reports the null type, so GetType alone
    // cannot tell a missing member from a null one.
    const Case cases[] = {
        {"", 8, JsonObject::kTypeObject},       {"o", 0, JsonObject::kTypeObject},
        {"a", 3, JsonObject::kTypeArray},       {"s", 0, JsonObject::kTypeString},
        {"n", 0, JsonObject::kTypeNumber},      {"t", 0, JsonObject::kTypeBoolean},
        {"f", 0, JsonObject::kTypeBoolean},     {"z", 0, JsonObject::kTypeNull},
        {"missing", 0, JsonObject::kTypeNull},  {"p.q", 1, JsonObject::kTypeArray},
        {"p.q[0]", 0, JsonObject::kTypeObject}, {"a[2]", 0, JsonObject::kTypeNumber},
        {"a..", 0, JsonObject::kTypeNull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.GetCount(c.path), c.count) << c.path;
        EXPECT_EQ(doc.GetType(c.path), c.type) << c.path;
    }
    // The codes are compared with plain numbers so that renumbering the constants, which the table
    // above would not notice, fails here.
    EXPECT_EQ(JsonObject::kTypeBoolean, -1);
    EXPECT_EQ(JsonObject::kTypeString, 6);
    EXPECT_EQ(JsonObject::kTypeNumber, 2);
    JsonObject array = Parsed("[1,2,3]");
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetType(), JsonObject::kTypeArray);
    JsonObject scalar = Parsed("true");
    EXPECT_EQ(scalar.GetType(), JsonObject::kTypeBoolean);
    EXPECT_EQ(scalar.GetCount(), 0);
}

}  // namespace
}  // namespace tessarin
