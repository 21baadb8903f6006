#include "table/table_file.h"

#include <algorithm>
#include <cstring>

#include "files/whole_file.h"

namespace tavro::table {

namespace {

using base::ErrorCode;
using base::RuntimeError;

constexpr char kCtrlZ = 0x1A;

// What an unquoted field stands for: without blanks and tabs in front; when
// it then opens with a quote, the text up to the next quote; otherwise
// without blanks (not tabs) at the end.
std::string UnquotedValue(std::string collected) {
  size_t start = collected.find_first_not_of(" \t");
  if (start == std::string::npos) {
    return {};
  }
  if (collected[start] == '"') {
    size_t close = collected.find('"', start + 1);
    if (close != std::string::npos) {
      collected.erase(close);
    }
    collected.erase(0, start + 1);
    return collected;
  }
  collected.erase(collected.find_last_not_of(' ') + 1);
  collected.erase(0, start);
  return collected;
}

}  // namespace

size_t StringByteSource::Read(char* buffer, size_t size) {
  size_t count = std::min(size, bytes_.size());
  std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

FieldReader::FieldReader(ByteSource& source)
    : source_(source), block_(std::make_unique<char[]>(kBlockSize)) {}

bool FieldReader::Fill() {
  if (finished_) {
    return false;
  }
  pos_ = 0;
  end_ = source_.Read(block_.get(), kBlockSize);
  if (end_ == 0) {
    finished_ = true;
    return false;
  }
  // A Ctrl-Z ends the data for good: the source is not asked again.
  if (const void* ctrl_z = std::memchr(block_.get(), kCtrlZ, end_)) {
    end_ = static_cast<size_t>(static_cast<const char*>(ctrl_z) - block_.get());
    finished_ = true;
  }
  return end_ > 0;
}

int FieldReader::Peek() {
  if (pos_ == end_ && !Fill()) {
    return kEnd;
  }
  return static_cast<unsigned char>(block_[pos_]);
}

void FieldReader::SkipBlanks() {
  while (Peek() == ' ') {
    Skip();
  }
}

void FieldReader::Append(std::string& field, const char* begin, size_t count) {
  if (count > TranslationTable::kMaxEntryLength - field.size()) {
    throw RuntimeError(ErrorCode::kIllegalFunctionCall);
  }
  field.append(begin, count);
}

std::string FieldReader::Next() {
  SkipBlanks();
  int first = Peek();
  if (first == kEnd) {
    throw RuntimeError(ErrorCode::kInputPastEndOfFile);
  }
  std::string field;
  if (first == '"') {
    Skip();
    ReadQuoted(field);
    return field;
  }
  ReadUnquoted(field);
  return UnquotedValue(std::move(field));
}

void FieldReader::ReadQuoted(std::string& field) {
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      return;  // no closing quote: the field is what there was
    }
    const char* begin = block_.get() + pos_;
    const char* stop = block_.get() + end_;
    const char* p = begin;
    while (p != stop && *p != '"' && *p != '\0') {
      ++p;
    }
    Append(field, begin, static_cast<size_t>(p - begin));
    pos_ = static_cast<size_t>(p - block_.get());
    if (p == stop) {
      continue;
    }
    Skip();
    if (*p == '"') {
      break;
    }
  }
  // Whatever stands after the closing quote, other than blanks and one
  // separator, is left for the next field.
  SkipBlanks();
  int next = Peek();
  if (next == ',') {
    Skip();
  } else if (next == '\r') {
    Skip();
    if (Peek() == '\n') {
      Skip();
    }
  }
}

void FieldReader::ReadUnquoted(std::string& field) {
  // An LF never ends a field, and neither does a CR right after it: a file
  // with LF CR line ends, or with LF alone, reads as one long field.
  bool after_lf = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      return;
    }
    const char* begin = block_.get() + pos_;
    const char* stop = block_.get() + end_;
    const char* p = begin;
    while (p != stop && *p != ',' && *p != '\r' && *p != '\n' && *p != '\0') {
      ++p;
    }
    if (p != begin) {
      Append(field, begin, static_cast<size_t>(p - begin));
      after_lf = false;
    }
    pos_ = static_cast<size_t>(p - block_.get());
    if (p == stop) {
      continue;
    }
    char c = *p;
    Skip();
    switch (c) {
      case ',':
        return;
      case '\r':
        if (after_lf) {
          after_lf = false;
          break;
        }
        if (Peek() == '\n') {
          Skip();
        }
        return;
      case '\n':
        after_lf = true;
        break;
      default:  // NUL: dropped, and it parts an LF from a CR
        after_lf = false;
        break;
    }
  }
}

TranslationTable ParseTable(ByteSource& source) {
  FieldReader reader(source);
  TranslationTable table;
  for (size_t b = 0; b < TranslationTable::kSize; ++b) {
    table.SetEntry(static_cast<uint8_t>(b), reader.Next());
  }
  return table;
}

TranslationTable ParseTableText(std::string_view bytes) {
  StringByteSource source(bytes);
  return ParseTable(source);
}

TranslationTable ParseAnyTable(std::string_view bytes, const std::string& name, TableNotes* notes) {
  if (notes != nullptr) {
    *notes = TableNotes{};
  }
  if (IsLineFormat(bytes)) {
    return TranslationTable(ParseLineTable(bytes, name, notes));
  }
  StringByteSource source(bytes);
  FieldReader reader(source);
  TranslationTable table;
  size_t b = 0;
  try {
    for (; b < TranslationTable::kSize; ++b) {
      table.SetEntry(static_cast<uint8_t>(b), reader.Next());
    }
  } catch (const RuntimeError& e) {
    if (e.code() != ErrorCode::kInputPastEndOfFile) {
      throw;
    }
    // Say why neither format fits, not only where the fields ran out.
    throw RuntimeError(
        ErrorCode::kInputPastEndOfFile,
        std::string(e.what()) + ": " + std::to_string(b) + (b == 1 ? " field" : " fields") +
            " where a 256-field table has 256, and as a line table " + WhyNotLineFormat(bytes));
  }
  return table;
}

namespace {

TranslationTable ParseTableFile(const files::LimitedText& file,
                                const std::string& path,
                                TableNotes* notes) {
  if (file.too_large > 0) {
    throw TableError(path + ": a table file is at most 64 MiB; this one holds " +
                     std::to_string(file.too_large) + " bytes");
  }
  // Read whole, for telling its format from its first lines.
  return ParseAnyTable(file.text, path, notes);
}

}  // namespace

TranslationTable LoadTableFile(const std::string& path, TableNotes* notes) {
  return ParseTableFile(files::ReadTextUpTo(path, kMaxTableFileBytes), path, notes);
}

std::string LoadFailureMessage(const RuntimeError& error, const std::string& name) {
  if (dynamic_cast<const TableError*>(&error) != nullptr) {
    return error.what();  // it names the table already
  }
  return std::string(error.what()) + '\r' + name;
}

std::vector<std::string> TableNoteLines(const TableNotes& notes) {
  std::vector<std::string> lines;
  if (notes.repeated_keys > 0) {
    lines.push_back(std::to_string(notes.repeated_keys) +
                    (notes.repeated_keys == 1 ? " key" : " keys") +
                    " defined more than once, the first repeat on line " +
                    std::to_string(notes.first_repeat_line));
  }
  if (notes.countless_links > 0) {
    const bool one = notes.countless_links == 1;
    lines.push_back(std::to_string(notes.countless_links) +
                    (one ? " linked entry has" : " linked entries have") +
                    " no count after the last comma ($KEY=label,N) and " +
                    (one ? "reads" : "read") + " as plain text, the first on line " +
                    std::to_string(notes.first_countless_link_line));
  }
  if (notes.bookmarks > 0) {
    lines.push_back(std::to_string(notes.bookmarks) +
                    (notes.bookmarks == 1 ? " bookmark line" : " bookmark lines") +
                    " ((8000h)Name, [8000h-8450h]Name, {...}) for other tools, skipped");
  }
  return lines;
}

TranslationTable LoadStartupTable(const std::string& path,
                                  std::optional<std::string>* problem,
                                  TableNotes* notes) {
  if (problem != nullptr) {
    problem->reset();
  }
  try {
    // Most starts have no table of that name; that is no failure.
    const std::optional<files::LimitedText> file =
        files::ReadTextUpToIfPresent(path, kMaxTableFileBytes);
    if (!file) {
      return TranslationTable::BuiltIn();
    }
    return ParseTableFile(*file, path, notes);
  } catch (const RuntimeError& error) {
    if (error.code() != ErrorCode::kFileNotFound && problem != nullptr) {
      *problem = LoadFailureMessage(error, path);
    }
    return TranslationTable::BuiltIn();
  }
}

}  // namespace tavro::table
