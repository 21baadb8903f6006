#include "editor/font_table.h"

#include <cstdio>

#include "base/text.h"
#include "base/unicode.h"
#include "table/line_reader.h"
#include "table/table_file.h"

namespace tavro::editor {

namespace {

// Each line of `text` with its end ("\n", "\r\n" or none for the last).
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    visit(text.substr(0, length));
    text.remove_prefix(length);
  }
}

// Whether `line` is KEY=... for `key`.
bool IsLineOf(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line[key.size()] == '=' &&
         base::EqualsIgnoreCase(line.substr(0, key.size()), key);
}

std::string_view WithoutEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

std::string CodeKey(int64_t code) {
  char text[8];
  std::snprintf(text, sizeof text, code > 0xFF ? "%04llX" : "%02llX",
                static_cast<unsigned long long>(code));
  return text;
}

std::string AsLineText(std::string_view table_file) {
  if (table_file.empty() || table::IsLineFormat(table_file)) {
    return std::string(table_file);
  }
  const table::TranslationTable fields = table::ParseTableText(table_file);
  std::string out;
  for (int code = 0; code < 256; ++code) {
    const std::string& entry = fields.Entry(static_cast<uint8_t>(code));
    if (!entry.empty()) {
      out += CodeKey(code) + "=" + base::Utf8FromCp437(entry, base::Cp437Controls::kAsIs) + "\n";
    }
  }
  return out;
}

std::optional<std::string> EntryOf(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  ForEachLine(text, [&](std::string_view line) {
    if (!found && IsLineOf(line, key)) {
      found = std::string(WithoutEnd(line.substr(key.size() + 1)));
    }
  });
  return found;
}

std::string WithEntry(std::string_view text, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  std::string out;
  bool replaced = false;
  ForEachLine(text, [&](std::string_view old) {
    if (!replaced && IsLineOf(old, key)) {
      replaced = true;
      // The file's own line end is kept.
      out += line;
      out += old.substr(WithoutEnd(old).size());
    } else {
      out += old;
    }
  });
  if (!replaced) {
    if (!out.empty() && out.back() != '\n') {
      out += '\n';
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tavro::editor
