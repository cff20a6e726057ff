/*
 * Handles INI text as a list of lines, so that setting one value leaves the bodies of the other
 * lines untouched. Reader and writer share the same small parsers: the byte-order mark is set
 * aside, the text is split, and each line is tried first as a header, then, inside the wanted
 * section, as a key line. The text functions work in memory only, and the value functions wrap
 * them with the reading and writing of a file. The reader takes the first matching key and the
 * writer works in the first matching section, so a written value is the one read back.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace tessarin {

namespace {

struct Line {
    Text body;    // without its line ending
    Text ending;  // "\n", "\r\n" or "" for a last line without one
};

// Cuts only at "\n" and keeps each ending, so joining body and ending of every line gives back the
// exact text, which WriteIniText relies on. Empty text gives no lines, and a final line break
// starts no extra empty line: "a\r\nb" gives {"a", "\r\n"} and {"b", ""}.
std::vector<Line> SplitLines(const Text& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == Text::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        // The end > start test keeps content[end - 1] inside this line, also when the text begins
        // with "\n" and end is 0.
        size_t bodyEnd = (end > start && content[end - 1] == '\r') ? end - 1 : end;
        lines.push_back(
            {content.substr(start, bodyEnd - start), content.substr(bodyEnd, end + 1 - bodyEnd)});
        start = end + 1;
    }
    return lines;
}

Text Trim(const Text& text) {
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == Text::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Folds only A to Z, whatever the locale; the bytes of non-ASCII characters must be equal.
bool SameName(const Text& a, const Text& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsComment(const Text& trimmed) {
    return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// The section name of a header line; false when the line is no header.
bool SectionOf(const Text& body, Text& name) {
    Text trimmed = Trim(body);
    if (trimmed.empty() || trimmed[0] != '[')
        return false;
    // Text after the first "]" is ignored, so "[ net ] ; x" gives the name "net", and "[]" is a
    // header with an empty name.
    size_t close = trimmed.find(']');
    if (close == Text::npos)
        return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

// The key of a "key=value" line; false for blank lines, comments, headers and lines without "=".
bool KeyOf(const Text& body, Text& key, Text& value) {
    Text trimmed = Trim(body);
    if (trimmed.empty() || IsComment(trimmed) || trimmed[0] == '[')
        return false;
    // Only the first "=" divides, so a value may hold more of them: "a = b=c" gives "a" and "b=c".
    size_t equals = trimmed.find('=');
    if (equals == Text::npos)
        return false;
    key = Trim(trimmed.substr(0, equals));
    value = Trim(trimmed.substr(equals + 1));
    return true;
}

bool BreaksLine(const Text& text) {
    return text.find_first_of("\r\n") != Text::npos;
}

// A byte-order mark at the start (editors on other systems write one) is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Text WithoutByteOrderMark(const Text& content) {
    return content.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
               ? content.substr(kByteOrderMark.size())
               : content;
}

}  // namespace

Text ReadIniText(const Text& contentWithMark, const Text& section, const Text& key) {
    const Text content = WithoutByteOrderMark(contentWithMark);
    Text wantedSection = Trim(section);
    Text wantedKey = Trim(key);
    // Lines before the first header belong to no section. When a section occurs twice, the search
    // goes on into the second one if the first lacks the key.
    bool inSection = false;
    for (const Line& line : SplitLines(content)) {
        Text name;
        if (SectionOf(line.body, name)) {
            inSection = SameName(name, wantedSection);
            continue;
        }
        Text lineKey, value;
        if (inSection && KeyOf(line.body, lineKey, value) && SameName(lineKey, wantedKey))
            return value;
    }
    return {};
}

bool WriteIniText(Text& content, const Text& section, const Text& key, const Text& value) {
    Text wantedSection = Trim(section);
    Text wantedKey = Trim(key);
    // Such names could not be read back as written: a key beginning with "[", ";" or "#" would
    // parse as a header or comment, "=" would end the key early and "]" the section name. The
    // checks run before content is touched.
    if (wantedKey.empty() || BreaksLine(section) || BreaksLine(key) || BreaksLine(value) ||
        wantedKey.find('=') != Text::npos || wantedSection.find(']') != Text::npos ||
        wantedKey[0] == '[' || wantedKey[0] == ';' || wantedKey[0] == '#') {
        return false;
    }
    // The mark must be off before parsing, or a header on the first line would not begin with "["
    // and would go unseen. It is put back in front of the result.
    const Text mark =
        content.size() > WithoutByteOrderMark(content).size() ? Text(kByteOrderMark) : Text();
    std::vector<Line> lines = SplitLines(content.substr(mark.size()));
    Text eol = (!lines.empty() && lines[0].ending == "\r\n") ? "\r\n" : "\n";
    Text newLine = wantedKey + "=" + value;

    bool inSection = false;
    long sectionLast = -1;  // last non-blank line of the matching section
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Text name;
        if (SectionOf(lines[i].body, name)) {
            if (inSection)
                break;  // the first matching section ends here
            inSection = SameName(name, wantedSection);
            if (inSection)
                sectionLast = static_cast<long>(i);
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines do not move sectionLast, so a new key lands ahead of the gap before the next
        // header: adding y to "[a]\nx=1\n\n[b]\n" puts it right after "x=1".
        if (!Trim(lines[i].body).empty())
            sectionLast = static_cast<long>(i);
        Text lineKey, lineValue;
        if (KeyOf(lines[i].body, lineKey, lineValue) && SameName(lineKey, wantedKey)) {
            // Only the body changes, so the line keeps its ending, or the lack of one at the end
            // of the text.
            lines[i].body = newLine;
            found = true;
            break;
        }
    }
    if (!found) {
        if (sectionLast >= 0) {
            size_t at = static_cast<size_t>(sectionLast);
            // A last line without an ending needs one first, or the new key would run into it, as
            // in "x=1y=2".
            if (lines[at].ending.empty())
                lines[at].ending = eol;
            lines.insert(lines.begin() + static_cast<long>(at) + 1, Line{newLine, eol});
        } else {
            if (!lines.empty() && lines.back().ending.empty())
                lines.back().ending = eol;
            lines.push_back({"[" + wantedSection + "]", eol});
            lines.push_back({newLine, eol});
        }
    }
    Text result = mark;
    for (const Line& line : lines)
        result += line.body + line.ending;
    content = std::move(result);
    return true;
}

Text ReadIniValue(const Text& file, const Text& section, const Text& key) {
    return ReadIniText(ReadFileBytes(file), section, key);
}

Outcome WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value) {
    if (file.empty())
        return Outcome::Failed("no file named");
    // Stays empty for a missing file, and WriteIniText then creates both the section and the key.
    Text content;
    if (PathExists(file)) {
        // A file that exists but cannot be read is never replaced by a file holding one value.
        std::optional<Bytes> old = ReadFileIfPresent(file);
        if (!old)
            return Outcome::Failed("read " + file + ": " + std::strerror(errno));
        content = std::move(*old);
    }
    if (!WriteIniText(content, section, key, value))
        return Outcome::Failed("a name or value that would break the lines of " + file);
    return WriteFileBytes(file, content);
}

}  // namespace tessarin
