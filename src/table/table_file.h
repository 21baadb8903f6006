#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "table/line_reader.h"
#include "table/translation_table.h"

namespace tavro::table {

// Where the table reader takes its bytes from: a file, or a string in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 only at the end. Fewer than `size`
  // bytes is no sign of the end.
  virtual size_t Read(char* buffer, size_t size) = 0;
};

// A source over bytes that someone else keeps alive.
class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

// Cuts the table file format into fields, one at a time. It reads its source
// in blocks, holds one block and the field being read, and never reads past
// the first Ctrl-Z.
class FieldReader {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  explicit FieldReader(ByteSource& source);

  // The value of the next field. "Input past end of file" when the data ends
  // before the field begins; "Illegal function call" for a field of more than
  // TranslationTable::kMaxEntryLength characters.
  std::string Next();

 private:
  static constexpr int kEnd = -1;

  int Peek();
  void Skip() { ++pos_; }
  bool Fill();
  void SkipBlanks();
  void ReadQuoted(std::string& field);
  void ReadUnquoted(std::string& field);
  void Append(std::string& field, const char* begin, size_t count);

  ByteSource& source_;
  std::unique_ptr<char[]> block_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool finished_ = false;  // the source is at its end, or a Ctrl-Z was met
};

// Reads the first 256 fields of `source` into a new table; nothing after the
// 256th field is read. Throws base::RuntimeError as FieldReader::Next does.
TranslationTable ParseTable(ByteSource& source);
TranslationTable ParseTableText(std::string_view bytes);

// The largest table file read; a larger one is refused before any of it is.
constexpr int64_t kMaxTableFileBytes = int64_t{64} << 20;

// Reads the table text `bytes` in whichever format it is in (IsLineFormat).
// `name` names the table in the messages of the line format.
TranslationTable ParseAnyTable(std::string_view bytes,
                               const std::string& name,
                               TableNotes* notes = nullptr);

// Reads the table file `path` into a new table, in either format. The
// caller's own table is only replaced once this returns, so a failed load
// leaves it whole. Throws base::RuntimeError: the errors of opening the file,
// TableError for a file larger than kMaxTableFileBytes, then those of
// ParseTable or ParseLineTable. `notes`, when given, is filled in.
TranslationTable LoadTableFile(const std::string& path, TableNotes* notes = nullptr);

// The text of a message box telling that the table file `name` could not be
// loaded, in UTF-8 as the names in it are: the error's message, a line break
// (character 13), then the name; a TableError names the table already and is
// its message alone.
std::string LoadFailureMessage(const base::RuntimeError& error, const std::string& name);

// What a load found, a line for each kind ("2 keys defined more than once,
// the first repeat on line 9"); none when it found nothing.
std::vector<std::string> TableNoteLines(const TableNotes& notes);

// The table to start with. A missing file gives the built-in table quietly,
// so the program starts in any folder. A file that exists but cannot be read
// as a table gives the built-in table and sets `*problem` to the text of the
// message box; otherwise `*problem` is reset. `problem` may be null.
TranslationTable LoadStartupTable(const std::string& path,
                                  std::optional<std::string>* problem,
                                  TableNotes* notes = nullptr);

}  // namespace tavro::table
