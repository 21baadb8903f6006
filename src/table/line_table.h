#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::table {

// What an entry of a line-format table does besides standing for its text.
enum class EntryKind : uint8_t {
  kPlain,      // KEY=text
  kEnd,        // /KEY=text: ends a string
  kLineBreak,  // *KEY: its text is a line break
  kLinked,     // $KEY=label,N or !KEY=label,N: the N bytes after the key go with it
  kSwitch,     // !KEY=ID,N: decoding goes on in the table ID (see SwitchCount)
};

// How long a switch's table is read: this many tokens (1 and up), or:
inline constexpr int32_t kUntilUnknown = 0;   // until bytes the table has no entry for
inline constexpr int32_t kReturnAtOnce = -1;  // not at all: the switch only shows its label

// One entry of a line-format table. Line breaks in the text are '\n'.
struct LineEntry {
  uint64_t key = 0;  // the key's bytes, most significant first
  uint8_t key_length = 0;
  EntryKind kind = EntryKind::kPlain;
  uint32_t linked_count = 0;  // kLinked only
  uint16_t switch_table = 0;  // kSwitch only: the index of the table switched to
  int32_t switch_count = 0;   // kSwitch only: tokens, kUntilUnknown or kReturnAtOnce
  std::string text;           // UTF-8; the label of a linked entry or a switch

  bool operator==(const LineEntry&) const = default;
};

// The entries of a table in the line format: keys of 1 to 8 bytes, each with
// its text. Lookup is by the longest key that matches at a place in the data:
// a byte-indexed array for one-byte keys, a 64 Ki array for two-byte keys and
// a hash map per longer length, tried only for the lengths that some key with
// the same first byte has.
class LineTable {
 public:
  static constexpr size_t kMaxKeyLength = 8;
  // The largest count a linked entry may have: it bounds what the page view
  // reads past the page.
  static constexpr uint32_t kMaxLinkedCount = 65535;

  LineTable();

  // Adds `entry`, replacing one with the same key (same bytes and length).
  // True when it replaced one.
  bool Add(LineEntry entry);

  // The entry with the longest key that `bytes` begin with, or null.
  const LineEntry* Match(std::span<const uint8_t> bytes) const;

  // The entry whose key is the single byte `b`, or null.
  const LineEntry* OneByte(uint8_t b) const {
    int32_t index = one_byte_[b];
    return index < 0 ? nullptr : &entries_[static_cast<size_t>(index)];
  }

  // Whether a key of `length` bytes (1 to kMaxKeyLength) begins with `first`.
  bool HasKey(uint8_t first, size_t length) const {
    return (lengths_[first] & (1U << (length - 1))) != 0;
  }

  // The longest key, and the most bytes one token can take (key and linked
  // bytes); 1 for an empty table.
  size_t max_key_length() const { return max_key_length_; }
  size_t max_token_length() const { return max_token_length_; }
  size_t size() const { return entries_.size(); }
  const std::vector<LineEntry>& entries() const { return entries_; }

  bool operator==(const LineTable& other) const { return entries_ == other.entries_; }

 private:
  int32_t Find(uint64_t key, size_t length) const;

  std::vector<LineEntry> entries_;
  std::array<int32_t, 256> one_byte_;
  std::vector<int32_t> two_byte_;  // 65536 wide once a two-byte key is added
  // Three-byte keys by their first two bytes (a block of 256 for each such
  // pair, found in the 65536-wide prefix table), then their last: tables of
  // CJK characters are mostly three-byte keys.
  std::vector<int32_t> three_byte_prefix_;
  std::vector<int32_t> three_byte_;
  // Keys of one length from 4 bytes up: open addressing, since a lookup per
  // token is what decoding a table of long keys spends its time on.
  class KeyMap {
   public:
    int32_t Find(uint64_t key) const;
    void Insert(uint64_t key, int32_t index);

   private:
    struct Slot {
      uint64_t key = 0;
      int32_t index = -1;  // -1: empty
    };
    size_t Home(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
    std::vector<Slot> slots_;
    size_t used_ = 0;
    int shift_ = 64;
  };
  std::array<KeyMap, kMaxKeyLength - 2> longer_;
  // Bit n - 1 is set when a key of n bytes begins with that byte.
  std::array<uint8_t, 256> lengths_{};
  size_t max_key_length_ = 1;
  size_t max_token_length_ = 1;
};

// The tables of a line-format file: one, or several that switch entries
// (!KEY=ID,N) choose between, each named by its @ID line. Decoding starts in
// the first.
struct LineTables {
  // The most switches in force at once: a switch past it is read as a
  // token that switches nothing.
  static constexpr size_t kMaxDepth = 8;

  std::vector<LineTable> tables;  // never empty
  std::vector<std::string> ids;   // by table; "" for one with no @ID line
  bool has_switches = false;

  bool operator==(const LineTables&) const = default;
};

}  // namespace tavro::table
