#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "table/line_table.h"

namespace tavro::table {

// The text the bytes stand for, read from a table file in one of two
// formats:
// - the 256-field format: one entry per byte value, in code page 437. An
//   empty entry means the byte has no text.
// - the line format (HEX=text lines): entries with keys of 1 to 8 bytes, in
//   UTF-8, held by a LineTable.
class TranslationTable {
 public:
  static constexpr size_t kSize = 256;
  static constexpr size_t kMaxEntryLength = 32767;

  TranslationTable() : version_(NewVersion()) {}
  // A table in the line format: one table, or the tables of a file.
  explicit TranslationTable(LineTable lines);
  explicit TranslationTable(LineTables tables)
      : lines_(std::make_shared<const LineTables>(std::move(tables))), version_(NewVersion()) {}

  // The entry for the byte value: in the line format the text of the
  // one-byte key `byte`, empty when there is none.
  const std::string& Entry(uint8_t byte) const;
  // Sets an entry of the 256-field format (a line-format table becomes an
  // empty 256-field one first).
  void SetEntry(uint8_t byte, std::string text) {
    lines_.reset();
    entries_[byte] = std::move(text);
    version_ = NewVersion();
  }

  // A number that differs between any two tables that read bytes
  // differently, and stays with a copy: what was decoded with one version
  // holds while the table has it.
  uint64_t version() const { return version_; }

  bool is_line_format() const { return lines_ != nullptr; }
  // The entries of a line-format table, the first of a file that holds
  // several (where decoding starts); null for the 256-field format.
  const LineTable* lines() const { return lines_ ? lines_->tables.data() : nullptr; }
  // All the tables of a line-format file; null for the 256-field format.
  const LineTables* line_tables() const { return lines_.get(); }
  // Whether switch entries choose between tables as the text goes.
  bool has_switches() const { return lines_ != nullptr && lines_->has_switches; }

  // Used when no "ASCII.TBL" is at hand: the printable characters 0x20 to
  // 0x7E stand for themselves, every other entry is empty.
  static TranslationTable BuiltIn();

  bool operator==(const TranslationTable& other) const;

 private:
  std::array<std::string, kSize> entries_;
  // Shared, so that copying a table of thousands of entries is cheap; never
  // changed once made.
  std::shared_ptr<const LineTables> lines_;
  uint64_t version_;

  static uint64_t NewVersion();
};

}  // namespace tavro::table
