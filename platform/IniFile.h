#pragma once
// INI files: sections "[name]" holding "key=value" lines, texts in the system code page.
// Section and key names match without regard to ASCII case and surrounding blanks; values are
// returned with surrounding blanks removed. Lines starting with ";" or "#" are comments. Writing
// one value keeps every other line of the file as it was.

#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// The value of key in section of the INI text; empty when the section or key is absent.
Text ReadIniText(const Text& content, const Text& section, const Text& key);
// The INI text with key in section set to value: an existing key line is replaced in place, a
// missing key is added at the end of its section, a missing section at the end of the text.
// Keeps the text's line ending (CRLF when its first line ends so). False, with content unchanged,
// for names or values that would break the file's lines (see WriteIniValue).
bool WriteIniText(Text& content, const Text& section, const Text& key, const Text& value);

// ReadIniText over the file; empty when the file is missing.
Text ReadIniValue(const Text& file, const Text& section, const Text& key);
// WriteIniText over the file, written back atomically; creates the file when missing (its folder
// must exist). Success, or why not. A section, key or value holding a line break, a key holding
// "=" or a section holding "]" is refused.
Outcome WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value);

}  // namespace tessarin
