#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_in_place.h"
#include "search/scanner.h"
#include "table/translation_table.h"

namespace tavro::app {

// What the subcommands read alike. Each throws FileError, its message
// naming the input, for what cannot be read.

// "-" names standard input wherever a file is only read (grep's and git's
// convention); a file named "-" is "./-". A file to be written back cannot
// be standard input.
inline constexpr std::string_view kStandardInput = "-";

// An input's name in a message: "(standard input)" for "-", as grep says it.
std::string ShownInput(const std::string& path);

// XX, 0xXX or $XX: one byte in hexadecimal.
std::optional<uint8_t> ParseByte(std::string_view text);
// The byte an option's value names.
uint8_t ByteValue(std::string_view option, const std::string& text);

// The largest offset an option takes: past any file, and small enough that
// what is added to it (a count of pointers, a base, a header) cannot
// overflow.
inline constexpr int64_t kLargestOffset = int64_t{1} << 62;
// The most bytes before a ROM that --header takes, as header=N of
// --pointers takes.
inline constexpr int64_t kLargestHeader = int64_t{1} << 40;

// The number an option's value names, decimal or 0x or $ hexadecimal, from 0
// to `largest`; what it takes (`what`) is said otherwise.
int64_t NumberValue(std::string_view option,
                    const std::string& text,
                    std::string_view what,
                    int64_t largest);

struct LoadedTable {
  table::TranslationTable table;
  std::string name;
  bool built_in = false;
};

// The table file read when -t names none.
inline constexpr const char* kDefaultTableFile = "ASCII.TBL";

// As the editor reads it: -t TABLE, else ASCII.TBL here, else the built-in
// table. Its notes go to standard error.
LoadedTable LoadTable(std::string_view command, const std::optional<std::string>& path);

// The whole of a file, after a write in place that was cut short (its
// journal beside the file) has been taken back, which is said on standard
// error. A file whose size the system does not know is read to the end of
// its data: one under /proc, and a pipe (its writer waited for) unless
// `pipes` is false, for a file to be written back, which a pipe cannot be.
std::vector<uint8_t> ReadFile(std::string_view command, const std::string& path, bool pipes = true);

// Puts back the file `path` that a write in place cut short left a journal
// beside, and says so.
void RecoverInterrupted(std::string_view command, const std::string& path);

// The whole of a text file (a script).
std::string ReadText(const std::string& path);

// A regular file opened to be searched where it lies, never read whole:
// its size and a reader of it (holes told), which keeps the first read
// error so that a failed read does not pass for the file's end. The reader
// may be used from several threads. A file whose size the system does not
// know (under /proc, a pipe unless `pipes` is false) has no place to be
// read at: it is read whole, and searched in memory.
class SearchedFile {
 public:
  // FileError when it cannot be read, UsageError for "-" with `pipes` false.
  explicit SearchedFile(const std::string& path, bool pipes = true);
  ~SearchedFile();
  SearchedFile(const SearchedFile&) = delete;
  SearchedFile& operator=(const SearchedFile&) = delete;

  int64_t size() const { return file_->size(); }
  search::Reader reader();
  // Throws FileError when a read failed.
  void CheckReads() const;

 private:
  std::string name_;
  std::optional<files::FileInPlace> file_;
};

}  // namespace tavro::app
