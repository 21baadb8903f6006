// Patches come from anyone: applying any bytes as an IPS or BPS patch must
// give a result or a PatchError, never a crash or a read out of bounds. A
// BPS body is given the sums it needs (its own CRC32, the source's size and
// CRC32) so that the fuzzer reaches the actions. And two files made of the
// input must come back exactly through a patch of each format.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/crc32.h"
#include "fuzz_check.h"
#include "patch/patch.h"
#include "support/bps_fields.h"

namespace {

using tavro::patch::PatchError;

using tavro::fuzzing::Check;
using tavro::testing::PutCrc32;

// A BPS number at `at`, or nothing when it runs past the end or is huge.
bool ReadNumber(std::span<const uint8_t> bytes, size_t& at, uint64_t& value) {
  value = 0;
  uint64_t shift = 1;
  for (int k = 0; k < 8 && at < bytes.size(); ++k) {
    const uint8_t b = bytes[at++];
    value += (b & 0x7F) * shift;
    if ((b & 0x80) != 0) {
      return true;
    }
    shift <<= 7;
    value += shift;
  }
  return false;
}

void ApplyAnyBps(std::span<const uint8_t> body) {
  std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
  patch.insert(patch.end(), body.begin(), body.end());
  size_t at = 4;
  uint64_t source_size = 0;
  uint64_t target_size = 0;
  if (!ReadNumber(patch, at, source_size) || !ReadNumber(patch, at, target_size) ||
      source_size > (1 << 16) || target_size > (1 << 20)) {
    return;  // memory a real patch may ask for, but a fuzzer need not
  }
  std::vector<uint8_t> source(source_size);
  for (size_t k = 0; k < source.size(); ++k) {
    source[k] = static_cast<uint8_t>(k * 7);
  }
  PutCrc32(patch, tavro::base::Crc32(source));
  PutCrc32(patch, 0);  // the result's, right only by chance
  PutCrc32(patch, tavro::base::Crc32(patch));
  try {
    Check(tavro::patch::Apply(patch, source).size() == target_size);
  } catch (const PatchError&) {
  }
}

void ApplyAnyIps(std::span<const uint8_t> body) {
  std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
  patch.insert(patch.end(), body.begin(), body.end());
  const std::vector<uint8_t> source(300, 0x55);
  try {
    tavro::patch::Apply(patch, source);
  } catch (const PatchError&) {
  }
}

void RoundTrip(std::span<const uint8_t> bytes) {
  const size_t half = bytes.size() / 2;
  const std::span<const uint8_t> original = bytes.first(half);
  const std::span<const uint8_t> modified = bytes.subspan(half);
  const std::vector<uint8_t> want(modified.begin(), modified.end());
  Check(tavro::patch::Apply(tavro::patch::MakeBps(original, modified), original) == want);
  Check(tavro::patch::Apply(tavro::patch::MakeIps(original, modified), original) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ApplyAnyBps(rest);
      break;
    case 1:
      ApplyAnyIps(rest);
      break;
    default:
      RoundTrip(rest);
      break;
  }
  return 0;
}
