#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro::script {

// A table of COUNT pointers of SIZE bytes each from OFFSET on, each one's
// value plus BASE giving a file offset.
struct PointerTable {
  int64_t offset = 0;
  int64_t count = 0;
  int size = 2;  // 2, 3 or 4 bytes
  bool big_endian = false;
  int64_t base = 0;

  int64_t PointerOffset(int64_t index) const { return offset + index * size; }
  int64_t end() const { return offset + count * size; }
  // The largest value a pointer can hold.
  int64_t MaxValue() const { return (int64_t{1} << (8 * size)) - 1; }

  bool operator==(const PointerTable&) const = default;
};

// Reads "OFFSET,COUNT,SIZE,ENDIAN,BASE": OFFSET and BASE as Go to offset
// reads them (BASE may have a leading '-'), COUNT decimal or hexadecimal too,
// SIZE 2, 3 or 4, ENDIAN "le" or "be". An error message when it is not that.
std::optional<PointerTable> ParsePointerTable(std::string_view text, std::string* error);

// The text ParsePointerTable reads back to `pointers`.
std::string PointerTableText(const PointerTable& pointers);

// The pointer's value at `bytes` (which hold at least `size` bytes).
int64_t ReadPointer(const PointerTable& pointers, std::span<const uint8_t> bytes);
// Writes `value` (0 to MaxValue) as a pointer into `bytes`.
void WritePointer(const PointerTable& pointers, int64_t value, std::span<uint8_t> bytes);

}  // namespace tavro::script
