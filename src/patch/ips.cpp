#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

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

namespace {

// One record of an IPS patch: `size` bytes at `offset`, the patch's own
// bytes from `data` on, or `size` of `fill` for a run.
struct Record {
  int64_t offset = 0;
  int64_t size = 0;
  const uint8_t* data = nullptr;
  uint8_t fill = 0;
};

struct Records {
  std::vector<Record> list;
  int64_t reach = 0;                // just past the last byte any record writes
  std::optional<int64_t> cut_to{};  // the length the patch's tail names
};

// Every record, so that a patch cut short or malformed is found before a
// byte is written.
Records ReadRecords(std::span<const uint8_t> patch) {
  if (FormatOf(patch) != Format::kIps) {
    throw PatchError("not an IPS patch: it does not begin with PATCH");
  }
  Records records;
  size_t at = kIpsHeader.size();
  auto take = [&](size_t bytes) -> int64_t {
    if (patch.size() - at < bytes) {
      throw PatchError("the patch is cut short");
    }
    int64_t value = 0;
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
    Record record;
    record.offset = take(3);
    record.size = take(2);
    if (record.size == 0) {
      record.size = take(2);
      record.fill = static_cast<uint8_t>(take(1));
    } else {
      if (patch.size() - at < static_cast<size_t>(record.size)) {
        throw PatchError("the patch is cut short");
      }
      record.data = patch.data() + at;
      at += static_cast<size_t>(record.size);
    }
    records.reach = std::max(records.reach, record.offset + record.size);
    records.list.push_back(record);
  }
  if (patch.size() - at == 3) {
    records.cut_to = take(3);
  } else if (at != patch.size()) {
    throw PatchError("the patch goes on past its EOF");
  }
  return records;
}

}  // namespace

int64_t IpsResultSize(std::span<const uint8_t> patch, int64_t source_size) {
  const Records records = ReadRecords(patch);
  return records.cut_to.value_or(std::max(records.reach, source_size));
}

void ApplyIps(std::span<const uint8_t> patch, const Input& source, ResultSink& sink) {
  const Records records = ReadRecords(patch);
  // Records reach 16 MiB and a record's size at most: that much of the
  // result is made in memory, the rest is the source's bytes as they are.
  const int64_t head_size = records.reach;
  std::vector<uint8_t> head(static_cast<size_t>(head_size), 0);
  const int64_t from_source = std::min(head_size, source.size);
  ReadFully(source, 0, std::span(head).first(static_cast<size_t>(from_source)), kSourceChanged);
  for (const Record& r : records.list) {
    const auto to = head.begin() + static_cast<std::ptrdiff_t>(r.offset);
    if (r.data == nullptr) {
      std::fill_n(to, r.size, r.fill);
    } else {
      std::copy_n(r.data, r.size, to);
    }
  }
  const int64_t size = records.cut_to.value_or(std::max(head_size, source.size));
  sink.Write(std::span(head).first(static_cast<size_t>(std::min(size, head_size))));
  // The source's bytes after the head, then zeros where a longer length
  // is named.
  std::vector<uint8_t> piece(size_t{1} << 20);
  for (int64_t at = head_size; at < size;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(piece.size()), size - at);
    const std::span<uint8_t> bytes = std::span(piece).first(static_cast<size_t>(n));
    const int64_t in_source = std::clamp<int64_t>(source.size - at, 0, n);
    ReadFully(source, at, bytes.first(static_cast<size_t>(in_source)), kSourceChanged);
    std::fill(bytes.begin() + in_source, bytes.end(), 0);
    sink.Write(bytes);
    at += n;
  }
}

std::vector<uint8_t> ApplyIps(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  InMemory result;
  result.bytes.reserve(source.size());
  ApplyIps(patch, Input::Of(source), result);
  return std::move(result.bytes);
}

Format FormatOfPatch(std::span<const uint8_t> patch) {
  const std::optional<Format> format = FormatOf(patch);
  if (!format) {
    throw PatchError("not a patch: it begins with neither PATCH (IPS) nor BPS1 (BPS)");
  }
  return *format;
}

std::vector<uint8_t> Apply(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  return FormatOfPatch(patch) == Format::kBps ? ApplyBps(patch, source) : ApplyIps(patch, source);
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
