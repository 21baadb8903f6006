#include <algorithm>
#include <cctype>

#include "base/file.h"
#include "patch/patch.h"
#include "patch/window.h"

namespace tavro::patch {

namespace {

constexpr std::string_view kIpsHeader = "PATCH";
constexpr std::string_view kIpsEnd = "EOF";
// The offset whose three bytes read "EOF": no record may begin there.
constexpr int64_t kEofOffset = 0x454F46;
// The last offset a record can name, and its largest size.
constexpr int64_t kIpsReach = (int64_t{1} << 24) - 1;
constexpr int64_t kMostRecord = 0xFFFF;
// Equal bytes between two changes cost less inside one record than a new
// record's header (five bytes) does.
constexpr int64_t kGapJoined = 5;
// A run of one byte this long is cheaper as an RLE record (eight bytes)
// than inside a plain one, even where it splits a record in two.
constexpr int64_t kRunWorthIt = 14;

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) {
    out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
}

// The run of bytes equal to `data[at]` from `at` on, short of `end`.
int64_t RunAt(Window& data, int64_t at, int64_t end) {
  const uint8_t first = data.Byte(at);
  int64_t k = at + 1;
  while (k < end && data.Byte(k) == first) {
    ++k;
  }
  return k - at;
}

}  // namespace

std::optional<Format> FormatOf(std::span<const uint8_t> patch) {
  const std::string_view head(reinterpret_cast<const char*>(patch.data()),
                              std::min<size_t>(patch.size(), 5));
  if (head == kIpsHeader) {
    return Format::kIps;
  }
  if (head.starts_with("BPS1")) {
    return Format::kBps;
  }
  return std::nullopt;
}

std::optional<Format> FormatOfName(std::string_view name) {
  if (name.size() < 4) {
    return std::nullopt;
  }
  std::string end(name.substr(name.size() - 4));
  std::transform(end.begin(), end.end(), end.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  if (end == ".ips") {
    return Format::kIps;
  }
  if (end == ".bps") {
    return Format::kBps;
  }
  return std::nullopt;
}

std::vector<uint8_t> MakeIps(const Input& original_input, const Input& modified_input) {
  const int64_t old_size = original_input.size;
  const int64_t new_size = modified_input.size;
  // The two compared, and the modified bytes as they go into records.
  Window original(original_input, kPiece);
  Window modified(modified_input, kPiece);
  Window records(modified_input, kPiece);
  const int64_t common = std::min(old_size, new_size);
  auto differs = [&](int64_t k) { return k >= old_size || original.Byte(k) != modified.Byte(k); };
  std::vector<uint8_t> out(kIpsHeader.begin(), kIpsHeader.end());
  int64_t k = 0;
  while (k < new_size) {
    if (k < common) {
      k += Equal(original, k, modified, k, common - k);
      if (k == new_size) {
        break;
      }
    }
    // A change: as far as it goes, small gaps of equal bytes taken in.
    int64_t end = k + 1;
    for (;;) {
      while (end < new_size && differs(end)) {
        ++end;
      }
      int64_t gap = end;
      while (gap < new_size && gap - end < kGapJoined && !differs(gap)) {
        ++gap;
      }
      if (gap < new_size && gap - end < kGapJoined && differs(gap)) {
        end = gap;
        continue;
      }
      break;
    }
    // The records of [k, end): runs of one byte as RLE records.
    while (k < end) {
      if (k > kIpsReach) {
        throw PatchError("a change at " + std::to_string(k) +
                         " lies past the 16 MiB an IPS patch can reach; make a BPS patch");
      }
      const int64_t run = RunAt(records, k, std::min(end, k + kMostRecord));
      if (run >= kRunWorthIt && k != kEofOffset) {
        Put(out, static_cast<uint64_t>(k), 3);
        Put(out, 0, 2);
        Put(out, static_cast<uint64_t>(run), 2);
        out.push_back(records.Byte(k));
        k += run;
        continue;
      }
      // Plain bytes up to the next run worth its own record.
      int64_t stop = k;
      while (stop < end && stop - k < kMostRecord) {
        if (RunAt(records, stop, std::min(end, stop + kRunWorthIt)) >= kRunWorthIt) {
          break;
        }
        ++stop;
      }
      if (stop == k) {
        stop = k + 1;
      }
      if (k == kEofOffset) {
        // A record split here would begin at "EOF": the byte before joins
        // it, and one byte goes to the next record so that this one still
        // fits its 16-bit size (0 would read as a run).
        --k;
        stop = std::min(stop, k + kMostRecord);
      }
      Put(out, static_cast<uint64_t>(k), 3);
      Put(out, static_cast<uint64_t>(stop - k), 2);
      const uint8_t* bytes = records.At(k, stop - k);
      out.insert(out.end(), bytes, bytes + (stop - k));
      k = stop;
    }
  }
  out.insert(out.end(), kIpsEnd.begin(), kIpsEnd.end());
  if (new_size < old_size) {
    if (new_size > kIpsReach) {
      throw PatchError(
          "the modified file ends past the 16 MiB an IPS patch can reach; "
          "make a BPS patch");
    }
    Put(out, static_cast<uint64_t>(new_size), 3);
  }
  return out;
}

std::vector<uint8_t> MakeIps(std::span<const uint8_t> original, std::span<const uint8_t> modified) {
  return MakeIps(Input::Of(original), Input::Of(modified));
}

bool SameBytes(const Input& a, const Input& b) {
  if (a.size != b.size) {
    return false;
  }
  Window in_a(a, kPiece);
  Window in_b(b, kPiece);
  return Equal(in_a, 0, in_b, 0, a.size) == a.size;
}

std::vector<uint8_t> ApplyIps(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  if (FormatOf(patch) != Format::kIps) {
    throw PatchError("not an IPS patch: it does not begin with PATCH");
  }
  std::vector<uint8_t> out;
  out.reserve(source.size());
  base::PreferLargePages(out.data(), out.capacity());
  out.assign(source.begin(), source.end());
  size_t at = kIpsHeader.size();
  auto take = [&](size_t bytes) -> uint64_t {
    if (patch.size() - at < bytes) {
      throw PatchError("the patch is cut short");
    }
    uint64_t value = 0;
    for (size_t k = 0; k < bytes; ++k) {
      value = value << 8 | patch[at++];
    }
    return value;
  };
  for (;;) {
    if (patch.size() - at >= 3 &&
        std::string_view(reinterpret_cast<const char*>(patch.data()) + at, 3) == kIpsEnd) {
      at += 3;
      break;
    }
    const auto offset = static_cast<size_t>(take(3));
    auto size = static_cast<size_t>(take(2));
    uint8_t fill = 0;
    const bool rle = size == 0;
    if (rle) {
      size = static_cast<size_t>(take(2));
      fill = static_cast<uint8_t>(take(1));
    } else if (patch.size() - at < size) {
      throw PatchError("the patch is cut short");
    }
    if (out.size() < offset + size) {
      out.resize(offset + size, 0);
    }
    if (rle) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), size, fill);
    } else {
      std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(at), size,
                  out.begin() + static_cast<std::ptrdiff_t>(offset));
      at += size;
    }
  }
  if (patch.size() - at == 3) {
    out.resize(static_cast<size_t>(take(3)));  // the length to cut to
  } else if (at != patch.size()) {
    throw PatchError("the patch goes on past its EOF");
  }
  return out;
}

std::vector<uint8_t> Apply(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  const std::optional<Format> format = FormatOf(patch);
  if (!format) {
    throw PatchError("not a patch: it begins with neither PATCH (IPS) nor BPS1 (BPS)");
  }
  return *format == Format::kBps ? ApplyBps(patch, source) : ApplyIps(patch, source);
}

void Make(Format format,
          const Input& original,
          const Input& modified,
          const PatchOut& out,
          const base::Progress& progress) {
  if (format == Format::kBps) {
    MakeBps(original, modified, out, progress);
  } else {
    out(MakeIps(original, modified));
  }
}

std::vector<uint8_t> Make(Format format,
                          std::span<const uint8_t> original,
                          std::span<const uint8_t> modified,
                          const base::Progress& progress) {
  return format == Format::kBps ? MakeBps(original, modified, progress)
                                : MakeIps(original, modified);
}

}  // namespace tavro::patch
