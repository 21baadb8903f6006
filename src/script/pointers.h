#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::script {

// How a pointer's value gives a file offset: as the consoles' memory maps
// put the file in the address space.
struct PointerMap {
  enum class Kind : uint8_t {
    kLinear,   // the value plus `base`
    kTable,    // the value counted from the pointer table's first byte
    kLoRom,    // SNES LoROM: (bank & 0x7F) * 0x8000 + (address - 0x8000)
    kHiRom,    // SNES HiROM: value & 0x3FFFFF
    kGameBoy,  // 0x4000-0x7FFF in a switched bank, below 0x4000 bank 0
    kSelf,     // the pointer's own first byte plus the value read as signed
  };
  Kind kind = Kind::kLinear;
  int64_t base = 0;               // kLinear
  std::optional<int64_t> bank{};  // a 2-byte pointer's bank; else the table's own
  bool operator==(const PointerMap&) const = default;
};

// A table of COUNT pointers of SIZE bytes each from OFFSET on.
struct PointerTable {
  int64_t offset = 0;
  int64_t count = 0;
  int size = 2;  // 2, 3 or 4 bytes
  bool big_endian = false;
  PointerMap map{};
  // Bytes before the mapped ROM (a copier header). Unset: 512 for a SNES
  // file whose size is 512 more than a multiple of 32 KiB, else none.
  std::optional<int64_t> header{};
  // The bytes of a little-endian length before each string's text (0: the
  // strings end in an end code instead).
  int length_prefix = 0;
  // Bytes from one pointer to the next, for records of a pointer and other
  // fields (0: the pointers follow each other).
  int64_t stride = 0;
  // COUNT low bytes, then COUNT high bytes, then (SIZE 3) COUNT bank bytes.
  bool split = false;

  int64_t Step() const { return stride > 0 ? stride : size; }
  // The pointer's first byte (its low byte when split).
  int64_t PointerOffset(int64_t index) const {
    return split ? offset + index : offset + index * Step();
  }
  // Just past the table's last byte.
  int64_t end() const {
    if (count <= 0) {
      return offset;
    }
    return split ? offset + count * size : offset + (count - 1) * Step() + size;
  }
  // The largest value a pointer can hold.
  int64_t MaxValue() const { return (int64_t{1} << (8 * size)) - 1; }

  bool operator==(const PointerTable&) const = default;
};

// Reads "OFFSET,COUNT,SIZE,ENDIAN,MAP[,header=N][,length=N][,stride=N][,split]":
// OFFSET as Go to offset reads it, COUNT decimal or hexadecimal too, SIZE 2,
// 3 or 4, ENDIAN "le" or "be", MAP a number (the base, which may have a
// leading '-'), "table", "self", "lorom", "hirom" or "gb", the last three
// with ":BANK" for the bank of 2-byte pointers (a 3-byte "gb" pointer is a
// bank byte, then the address). An error message when it is not that.
std::optional<PointerTable> ParsePointerTable(std::string_view text, std::string* error);

// The text ParsePointerTable reads back to `pointers`.
std::string PointerTableText(const PointerTable& pointers);

// Where pointer `index`'s bytes lie, the value's lowest byte first (the
// first `size` of them).
std::array<int64_t, 4> PointerBytes(const PointerTable& pointers, int64_t index);

// Pointer `index`'s value, its bytes read through `byte_at`.
using ByteAt = std::function<uint8_t(int64_t offset)>;
int64_t ReadPointer(const PointerTable& pointers, int64_t index, const ByteAt& byte_at);

// The pointer's value at `bytes`, the record of a pointer that is not split
// (at least `size` bytes).
int64_t ReadPointer(const PointerTable& pointers, std::span<const uint8_t> bytes);
// Writes `value` (0 to MaxValue) as such a pointer into `bytes`.
void WritePointer(const PointerTable& pointers, int64_t value, std::span<uint8_t> bytes);

// Whether a value is one games put where a pointer is unused: all its bytes
// 00 or all FF.
bool IsPlaceholder(const PointerTable& pointers, int64_t value);

// The copier header's bytes for a file of `file_size`.
int64_t HeaderOf(const PointerTable& pointers, int64_t file_size);

// The file offset pointer `index`'s `value` names in a file of
// `file_size`, or nothing with the reason in `why` (outside the file, the
// wrong half of a bank, not the ROM).
std::optional<int64_t> TargetOf(const PointerTable& pointers,
                                int64_t index,
                                int64_t value,
                                int64_t file_size,
                                std::string* why);

// The value with which pointer `index` names `target` through the mapping,
// keeping what the old value `old` says beyond the offset (a SNES bank's
// mirror bits), or nothing with the reason in `why` (another bank than a
// 2-byte pointer reaches, a value too large for the pointer).
std::optional<int64_t> ValueFor(const PointerTable& pointers,
                                int64_t index,
                                int64_t target,
                                int64_t old,
                                int64_t file_size,
                                std::string* why);

// Several pointer tables, their pointers numbered on from one table to the
// next, as a script names them.
struct PointerTables {
  std::vector<PointerTable> tables;

  bool empty() const { return tables.empty(); }
  int64_t count() const;
  // The table of pointer `index` and the pointer's index in it.
  std::pair<const PointerTable*, int64_t> Locate(int64_t index) const;
  int64_t PointerOffset(int64_t index) const;
  // Whether the bytes [from, to) hold any pointer.
  bool Overlaps(int64_t from, int64_t to) const;
  // The strings' length prefix, the same for every table.
  int length_prefix() const { return tables.empty() ? 0 : tables[0].length_prefix; }
  bool operator==(const PointerTables&) const = default;
};

}  // namespace tavro::script
