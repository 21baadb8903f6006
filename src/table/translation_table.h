#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::table {

// The text each of the 256 byte values stands for. An empty entry means the
// byte has no text.
class TranslationTable {
 public:
  static constexpr size_t kSize = 256;
  static constexpr size_t kMaxEntryLength = 32767;

  const std::string& Entry(uint8_t byte) const { return entries_[byte]; }
  void SetEntry(uint8_t byte, std::string text) { entries_[byte] = std::move(text); }

  // Used when no "ASCII.TBL" is at hand: the printable characters 0x20 to
  // 0x7E stand for themselves, every other entry is empty.
  static TranslationTable BuiltIn();

  bool operator==(const TranslationTable&) const = default;

 private:
  std::array<std::string, kSize> entries_;
};

}  // namespace tavro::table
