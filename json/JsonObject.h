#pragma once
// JsonObject: a handle on one JSON document held in memory, read and written through paths.
//
// Document model: a value is null, a boolean, a number (double), a string (UTF-16 code units,
// lone surrogates allowed), an array, or an object whose members keep the order in which their
// names were first added. Several handles may share one document: Copy() gives a second handle
// on the same document; GetMemberObject() gives a detached copy.
//
// Paths: member names separated by "." (blanks at either end of a name are trimmed), each name
// optionally followed by index steps "[n]". Only GetText and GetMemberObject accept a path that
// begins with an index step; GetCount, Push, GetItem, GetKeys and GetType read the empty path as
// the whole document.
//
// Texts at the edges (arguments, paths, results) are UTF-8, the system code page. Each maximal
// ill-formed subsequence of UTF-8 in a text that comes in (Parse, values, paths) becomes one
// U+FFFD. A lone surrogate, which UTF-8 cannot carry, leaves as U+FFFD in plain text (GetText,
// GetItem and GetKeys without the flag) and as its \uxxxx escape in the serialised form, so that
// the serialised form reads back to the same document.
//
// Limits: a parsed text may nest arrays and objects 512 levels deep; a deeper one fails like any
// invalid text. Setting an element past the end of an array grows it with nulls only up to
// 1,048,576 elements; a farther index changes nothing (appending always works).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

class JsonObject {
  public:
    // Kind codes given by GetType.
    static constexpr int kTypeNull = 0;
    static constexpr int kTypeNumber = 2;
    static constexpr int kTypeArray = 4;
    static constexpr int kTypeObject = 5;
    static constexpr int kTypeString = 6;
    static constexpr int kTypeBoolean = -1;
    // Kind numbers taken by Reset (they differ from the codes above).
    static constexpr int kResetNull = 0;
    static constexpr int kResetObject = 4;
    static constexpr int kResetArray = 5;

    // Construction runs Init: the document holds an empty object.
    JsonObject();
    ~JsonObject();
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(JsonObject&&) noexcept;
    // Sharing is explicit: use Copy().
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // 1. Releases this handle's share of the document; the handle then holds a null document.
    void Destroy();
    // 2. A new handle on the same document.
    JsonObject Copy() const;
    // 3. A new document holding an empty object; earlier copies keep the old document.
    void Init();
    // 4. Replaces the document with the value of one JSON text; false (and a null document)
    //    for anything else, and for "null".
    bool Parse(std::string_view text);
    // 5. The compact serialised form of the whole document; "null" for a null document.
    std::string ToText() const;
    // 6. The document becomes an empty object.
    void Clear();
    // 7. Sets the value at the path to a string holding value, or with asJson to value read as
    //    JSON (an empty value gives an empty object; invalid JSON changes nothing).
    void SetText(std::string_view path, std::string_view value, bool asJson = false);
    // 8. Sets the value at the path to json read as JSON; empty or invalid changes nothing.
    void SetRaw(std::string_view path, std::string_view json);
    // 9. Sets the value at the path to a number.
    void SetNumber(std::string_view path, double value);
    // 10. The number at the path; 0 for anything that is not a number.
    double GetNumber(std::string_view path) const;
    // 11. The serialised form of the value at the path; empty when it selects nothing.
    std::string GetJson(std::string_view path) const;
    // 12. The value at the path as text (strings without quotes, numbers serialised, null and
    //     nothing empty; true, false, arrays and objects serialised), or with asJson its
    //     serialised form.
    std::string GetText(std::string_view path, bool asJson = false) const;
    // 13. A detached copy of the value at the path, read back from its serialised form; a null
    //     document when it selects nothing.
    JsonObject GetMemberObject(std::string_view path) const;
    // 14. Members of the object or elements of the array at the path; 0 for anything else.
    int GetCount(std::string_view path = {}) const;
    // 15. Appends value (a string, or with asJson read as JSON) to the array at the path,
    //     which becomes an empty array first when it is not one.
    void Push(std::string_view value, std::string_view path = {}, bool asJson = false);
    // 16. The element at index of the array at the path, read as GetText reads a value; empty
    //     for a negative index, one past the end, or anything that is not an array.
    std::string GetItem(int index, std::string_view path = {}, bool asJson = false) const;
    // 17. Sets the element at index of the array that the whole document holds, growing it with
    //     nulls; a negative index or a document that is no array changes nothing.
    void SetItem(int index, std::string_view value, bool asJson = false);
    // 18. Removes one element of the array that the whole document holds; negative counts
    //     from the end.
    void RemoveItem(int index);
    // 19. kResetNull, kResetObject or kResetArray; any other number changes nothing.
    void Reset(int kind);
    // 20. The whole document becomes a string holding value, or with asJson value read as JSON.
    void SetValue(std::string_view value, bool asJson = false);
    // 21. True when the path selects a value that is not null.
    bool Has(std::string_view path) const;
    // 22. Replaces keys with the member names (or array indices) of the value at the path; no
    //     keys for anything else.
    void GetKeys(std::vector<std::string>& keys, std::string_view path = {}) const;
    // 23. The kind code of the value at the path.
    int GetType(std::string_view path = {}) const;

    struct Document;  // defined by the implementation

  private:
    explicit JsonObject(std::shared_ptr<Document> document);
    std::shared_ptr<Document> document_;
};

}  // namespace tessarin
