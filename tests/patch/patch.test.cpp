#include "patch/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "support/bps_fields.h"
#include "support/bytes.h"

namespace tavro::patch {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BytesOf;
using testing::PutBpsNumber;
using testing::PutCrc32;

Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  return bytes;
}

// A translation's changes: scattered edits, runs of one byte, a block moved,
// growth or shrinking.
Bytes Modified(std::mt19937& random, const Bytes& original) {
  Bytes out = original;
  // At most 19 edits. The count is drawn once, and the check for empty keeps the modulo below from
  // dividing by zero.
  for (int k = 0, n = static_cast<int>(random() % 20); k < n && !out.empty(); ++k) {
    out[random() % out.size()] = static_cast<uint8_t>(random());
  }
  if (random() % 2 == 0 && out.size() > 100) {
    // The run is 40 to 59 bytes long and starts at least 61 before the end, so it stays inside:
    // with 101 bytes, it starts at 40 at the latest and ends before 99.
    const size_t at = random() % (out.size() - 60);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), 40 + random() % 20, uint8_t{0xFF});
  }
  if (random() % 2 == 0 && out.size() > 400) {
    // A block moved: the script relocated into free space.
    const size_t from = random() % (out.size() / 2);
    const size_t to = out.size() / 2 + random() % (out.size() / 2 - 200);
    // Reads the original, not out, so the block is still whole in the source even when an edit
    // above hit that stretch.
    std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(from), 150,
                out.begin() + static_cast<std::ptrdiff_t>(to));
  }
  switch (random() % 3) {
    case 0:
      out.resize(out.size() + random() % 300, static_cast<uint8_t>(random()));
      break;
    case 1:
      // The cut is capped at the size, since an unsigned subtraction below zero would ask for a
      // huge vector; a short file becomes empty.
      out.resize(out.size() - std::min<size_t>(out.size(), random() % 300));
      break;
    default:
      break;
  }
  return out;
}

TEST(Patch, EveryPatchGivesTheModifiedFileBack) {
  std::mt19937 random(27);
  for (int round = 0; round < 300; ++round) {
    const Bytes original = RandomBytes(random, random() % 3000);
    const Bytes modified = Modified(random, original);
    const Bytes ips = MakeIps(original, modified);
    ASSERT_EQ(ApplyIps(ips, original), modified) << "IPS, round " << round;
    const Bytes bps = MakeBps(original, modified);
    ASSERT_EQ(ApplyBps(bps, original), modified) << "BPS, round " << round;
    ASSERT_EQ(Apply(bps, original), modified);
    ASSERT_EQ(Apply(ips, original), modified);
  }
}

// Files of several MiB, so that the makers' reads go on past the pieces they
// hold at once: each change a translation makes, alone, with the most the
// BPS patch may take (what is new, and a little for each copy), and the
// patches of each format applied back.
TEST(Patch, PatchesOfLargeFilesGiveTheModifiedFileBack) {
  std::mt19937 random(77);
  const Bytes original = RandomBytes(random, (5 << 20) + 12345);
  const auto at = [&](size_t most) { return static_cast<std::ptrdiff_t>(random() % most); };
  const auto offset = [](size_t n) { return static_cast<std::ptrdiff_t>(n); };
  const struct {
    const char* change;
    std::function<Bytes()> make;
    size_t most;  // bytes of BPS patch
  } cases[] = {
      {"edits",
       [&] {
         Bytes out = original;
         for (int k = 0; k < 2000; ++k) {
           const auto where = at(out.size() - 40);
           std::generate_n(out.begin() + where, 1 + random() % 30,
                           [&] { return static_cast<uint8_t>(random()); });
         }
         return out;
       },
       80'000},
      {"blocks moved far",
       [&] {
         Bytes out = original;
         for (int k = 0; k < 20; ++k) {
           const size_t length = 1000 + random() % 300'000;
           std::copy_n(original.begin() + at(original.size() - length), length,
                       out.begin() + at(out.size() - length));
         }
         return out;
       },
       2'000},
      {"inserts and deletes",
       [&] {
         Bytes out = original;
         for (int k = 0; k < 300; ++k) {
           const auto where = out.begin() + at(out.size());
           if (k % 2 == 0) {
             const Bytes added = RandomBytes(random, 1 + random() % 200);
             out.insert(where, added.begin(), added.end());
           } else {
             out.erase(where, where + std::min<std::ptrdiff_t>(out.end() - where, 1 + at(200)));
           }
         }
         return out;
       },
       40'000},
      {"patterns repeated",
       [&] {
         Bytes out = original;
         for (int k = 0; k < 100; ++k) {
           const auto where = at(out.size() - 3000);
           const size_t period = 1 + random() % 16;
           for (size_t b = 0; b < 2000; ++b) {
             out[static_cast<size_t>(where) + b] = static_cast<uint8_t>('A' + b % period);
           }
         }
         return out;
       },
       3'000},
      {"its own bytes repeated far back",
       [&] {
         // New bytes past 1 MiB long, then copied again 2 MiB on.
         Bytes out(original.begin(), original.begin() + offset(1 << 20));
         const Bytes added = RandomBytes(random, (1 << 20) + 777);
         out.insert(out.end(), added.begin(), added.end());
         out.insert(out.end(), original.begin() + offset(2 << 20), original.end());
         out.insert(out.end(), added.begin(), added.end());
         return out;
       },
       (1 << 20) + 2000},
      {"unrelated", [&] { return RandomBytes(random, (4 << 20) + 3); }, (4 << 20) + 1000},
      {"cut short", [&] { return Bytes(original.begin(), original.begin() + offset(3 << 20)); },
       100},
  };
  for (const auto& c : cases) {
    const Bytes modified = c.make();
    const Bytes bps = MakeBps(original, modified);
    EXPECT_EQ(ApplyBps(bps, original), modified) << c.change;
    EXPECT_LE(bps.size(), c.most) << c.change;
    const Bytes ips = MakeIps(original, modified);
    EXPECT_EQ(ApplyIps(ips, original), modified) << c.change;
  }
}

// A moved block is a copy, not new bytes: the patch stays small.
TEST(Patch, BpsCopiesAMovedBlock) {
  std::mt19937 random(3);
  const Bytes original = RandomBytes(random, 200'000);
  Bytes modified = original;
  std::copy_n(original.begin() + 1000, 50'000, modified.begin() + 120'000);
  modified[5] ^= 1;
  const Bytes bps = MakeBps(original, modified);
  EXPECT_LT(bps.size(), 100u);
  EXPECT_EQ(ApplyBps(bps, original), modified);
  EXPECT_GT(MakeIps(original, modified).size(), 50'000u) << "IPS has no copies";
}

// Patterns of several bytes repeated are copies of the target onto itself,
// at any period: the Shift-JIS blank 81 40 written over 300 strings, and a
// word repeated past the end. A public BPS maker makes 2,291 bytes of the
// first; the goal is 1.2 times that, and 100 bytes for the second.
TEST(Patch, BpsCopiesRepeatingPatternsOfAnyPeriod) {
  std::mt19937 random(5);
  const Bytes original = RandomBytes(random, 3 << 20);
  Bytes blanks = original;
  for (int k = 0; k < 300; ++k) {
    const size_t at = random() % (blanks.size() - 100);
    for (size_t b = 0; b < 100; b += 2) {
      blanks[at + b] = 0x81;
      blanks[at + b + 1] = 0x40;
    }
  }
  const Bytes blanks_bps = MakeBps(original, blanks);
  EXPECT_LE(blanks_bps.size(), 2749u);
  EXPECT_EQ(ApplyBps(blanks_bps, original), blanks);
  for (const std::string_view word : {"a", "ab", "Hero ", "Translation ", "the seventeen-byte",
                                      "A word of thirty-three bytes, yes."}) {
    Bytes appended = original;
    for (size_t k = 0; k < 4000; ++k) {
      appended.push_back(static_cast<uint8_t>(word[k % word.size()]));
    }
    const Bytes bps = MakeBps(original, appended);
    EXPECT_LE(bps.size(), 100u) << word;
    EXPECT_EQ(ApplyBps(bps, original), appended) << word;
  }
}

// The records of an IPS patch as its reader sees them.
struct IpsRecord {
  size_t offset = 0;
  size_t size = 0;  // of a plain record; 0 for a run
  size_t run = 0;
};

std::vector<IpsRecord> IpsRecords(const Bytes& ips) {
  std::vector<IpsRecord> records;
  size_t at = 5;
  while (at + 3 <= ips.size() &&
         std::string_view(reinterpret_cast<const char*>(ips.data()) + at, 3) != "EOF") {
    IpsRecord r;
    r.offset = size_t{ips[at]} << 16 | size_t{ips[at + 1]} << 8 | ips[at + 2];
    r.size = size_t{ips[at + 3]} << 8 | ips[at + 4];
    if (r.size == 0) {
      r.run = size_t{ips[at + 5]} << 8 | ips[at + 6];
    }
    at += 5 + (r.size == 0 ? 3 : r.size);
    records.push_back(r);
  }
  return records;
}

// No IPS record may begin at 0x454F46, whose offset reads "EOF", nor be
// longer than its 16-bit size can say: moved back a byte, a record of
// 64 KiB there once wrapped to 0 and read as a run.
TEST(Patch, NoIpsRecordBeginsWhereItWouldReadAsTheEnd) {
  constexpr size_t kEof = 0x454F46;
  const Bytes original(kEof + 0x30000, 0x00);
  const struct {
    size_t plain_from, plain_to;  // bytes that differ one from the next
    size_t run_from, run_to;      // then a run of one byte
  } cases[] = {
      {kEof, kEof + 0x10000, 0, 0},           // 64 KiB from "EOF" on
      {kEof, kEof + 0x20000, 0, 0},           // longer still
      {kEof - 0xFFFF, kEof + 0x10000, 0, 0},  // split at a record's full size
      {kEof - 6, kEof + 30, kEof + 30, kEof + 60},
      {kEof + 40, kEof + 50, kEof - 20, kEof},     // a run ends there
      {kEof + 100, kEof + 110, kEof, kEof + 100},  // a run begins there
  };
  for (const auto& c : cases) {
    Bytes modified = original;
    for (size_t k = c.plain_from; k < c.plain_to; ++k) {
      modified[k] = static_cast<uint8_t>(k % 251 + 1);
    }
    std::fill(modified.begin() + static_cast<std::ptrdiff_t>(c.run_from),
              modified.begin() + static_cast<std::ptrdiff_t>(c.run_to), uint8_t{0x55});
    const Bytes ips = MakeIps(original, modified);
    const std::string named = std::to_string(c.plain_from) + ".." + std::to_string(c.plain_to);
    EXPECT_EQ(ApplyIps(ips, original), modified) << named;
    size_t walked = 5;
    for (const IpsRecord& r : IpsRecords(ips)) {
      EXPECT_NE(r.offset, kEof) << named;
      EXPECT_TRUE(r.size != 0 || r.run != 0) << named << ": an empty run at " << r.offset;
      walked += 5 + (r.size == 0 ? 3 : r.size);
    }
    EXPECT_EQ(walked + 3, ips.size()) << named << ": the records end at EOF";
  }
}

// The fields where the formats put them, against bytes written by hand.
TEST(Patch, IpsFieldsByHand) {
  const Bytes original = BytesOf("0123456789ABCDEFGHIJ");
  // Two bytes at 3, a run of four Z at 10, then cut to 18.
  const Bytes patch =
      BytesOf(std::string("PATCH"
                          "\x00\x00\x03\x00\x02xy"
                          "\x00\x00\x0A\x00\x00\x00\x04Z"
                          "EOF\x00\x00\x12",
                          5 + 7 + 8 + 6));
  EXPECT_EQ(ApplyIps(patch, original), BytesOf("012xy56789ZZZZEFGH"));
  EXPECT_EQ(MakeIps(original, BytesOf("012xy56789ABCDEFGHIJ")),
            BytesOf(std::string("PATCH\x00\x00\x03\x00\x02xyEOF", 15)));
  // Growth writes past the end; shrinking adds the length.
  EXPECT_EQ(MakeIps(BytesOf("AB"), BytesOf("ABC")), BytesOf(std::string("PATCH\x00\x00\x02\x00\x01"
                                                                        "CEOF",
                                                                        14)));
  EXPECT_EQ(MakeIps(BytesOf("ABC"), BytesOf("AB")),
            BytesOf(std::string("PATCHEOF\x00\x00\x02", 11)));
}

// `value` as IPS writes numbers: `bytes` of it, high byte first.
void PutBytes(Bytes& out, size_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) {
    out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
}

// IPS as its records say, in memory: the plain definition the applier that
// reads the source as it goes is held to.
Bytes IpsByDefinition(const Bytes& patch, const Bytes& source) {
  Bytes out = source;
  size_t at = 5;
  const auto take = [&](int bytes) {
    size_t value = 0;
    for (int k = 0; k < bytes; ++k) {
      value = value << 8 | patch[at++];
    }
    return value;
  };
  while (!(patch[at] == 'E' && patch[at + 1] == 'O' && patch[at + 2] == 'F')) {
    const size_t offset = take(3);
    size_t size = take(2);
    const bool run = size == 0;
    uint8_t fill = 0;
    if (run) {
      size = take(2);
      fill = static_cast<uint8_t>(take(1));
    }
    out.resize(std::max(out.size(), offset + size), 0);
    for (size_t k = 0; k < size; ++k) {
      out[offset + k] = run ? fill : patch[at++];
    }
  }
  at += 3;
  if (at < patch.size()) {
    out.resize(take(3), 0);
  }
  return out;
}

TEST(Patch, IpsAppliedAsTheSourceIsReadMatchesTheDefinition) {
  std::mt19937 random(21);
  const auto below = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n)(random);
  };
  for (int round = 0; round < 60; ++round) {
    // Sources well past the records' reach (read on as they are) and short
    // of it (records writing past the end), records that overlap, runs, and
    // lengths that cut or grow the result.
    const Bytes source = RandomBytes(random, below(round % 3 == 0 ? 3 << 20 : 4000));
    Bytes patch = BytesOf("PATCH");
    const size_t reach = std::min<size_t>(source.size() + 2000, (size_t{1} << 24) - 1);
    for (size_t records = below(12); records > 0; --records) {
      size_t offset = below(reach);
      if (offset == 0x454F46) {
        offset = 0;  // would read as EOF
      }
      PutBytes(patch, offset, 3);
      const size_t size = 1 + below(300);
      if (below(3) == 0) {
        PutBytes(patch, 0, 2);
        PutBytes(patch, size, 2);
        patch.push_back(static_cast<uint8_t>(below(255)));
      } else {
        PutBytes(patch, size, 2);
        const Bytes data = RandomBytes(random, size);
        patch.insert(patch.end(), data.begin(), data.end());
      }
    }
    for (const char c : std::string_view("EOF")) {
      patch.push_back(static_cast<uint8_t>(c));
    }
    if (below(2) == 0) {
      PutBytes(patch, below(source.size() + 5000), 3);
    }
    const Bytes want = IpsByDefinition(patch, source);
    EXPECT_EQ(IpsResultSize(patch, static_cast<int64_t>(source.size())),
              static_cast<int64_t>(want.size()));
    ASSERT_EQ(ApplyIps(patch, source), want) << "round " << round;
  }
}

TEST(Patch, BpsFieldsByHand) {
  const Bytes source = BytesOf("hello world");
  const Bytes target = BytesOf("hello, hello world!!!!");
  Bytes patch = BytesOf("BPS1");
  PutBpsNumber(patch, source.size());
  PutBpsNumber(patch, target.size());
  PutBpsNumber(patch, 0);
  PutBpsNumber(patch, (5 - 1) << 2 | 0);  // SourceRead "hello"
  PutBpsNumber(patch, (2 - 1) << 2 | 1);  // TargetRead ", "
  patch.insert(patch.end(), {',', ' '});
  PutBpsNumber(patch, (11 - 1) << 2 | 2);  // SourceCopy "hello world" from 0
  PutBpsNumber(patch, 0);
  PutBpsNumber(patch, (1 - 1) << 2 | 1);  // TargetRead "!"
  patch.push_back('!');
  PutBpsNumber(patch, (3 - 1) << 2 | 3);  // TargetCopy of the last byte, thrice
  PutBpsNumber(patch, (18 << 1) | 0);
  PutCrc32(patch, base::Crc32(source));
  PutCrc32(patch, base::Crc32(target));
  PutCrc32(patch, base::Crc32(patch));
  EXPECT_EQ(ApplyBps(patch, source), target);
  // Numbers as BPS writes them: 127 in one byte, 128 in two.
  Bytes numbers;
  PutBpsNumber(numbers, 127);
  PutBpsNumber(numbers, 128);
  EXPECT_EQ(numbers, (Bytes{0xFF, 0x00, 0x80}));

  // What we write: the header, the sizes, and the three CRC32s at the end.
  const Bytes made = MakeBps(source, target);
  ASSERT_GT(made.size(), 16u);
  EXPECT_EQ(std::string(made.begin(), made.begin() + 4), "BPS1");
  EXPECT_EQ(made[4], 0x80 | source.size());
  EXPECT_EQ(made[5], 0x80 | target.size());
  EXPECT_EQ(made[6], 0x80) << "no metadata";
  auto crc_at = [&](size_t at) {
    return uint32_t{made[at]} | uint32_t{made[at + 1]} << 8 | uint32_t{made[at + 2]} << 16 |
           uint32_t{made[at + 3]} << 24;
  };
  EXPECT_EQ(crc_at(made.size() - 12), base::Crc32(source));
  EXPECT_EQ(crc_at(made.size() - 8), base::Crc32(target));
  EXPECT_EQ(crc_at(made.size() - 4), base::Crc32(std::span(made).first(made.size() - 4)));
}

void PutSigned(Bytes& out, int64_t value) {
  PutBpsNumber(out, static_cast<uint64_t>(value < 0 ? -value : value) << 1 | (value < 0 ? 1 : 0));
}

// Random actions over a result of several MiB, so that copies reach back
// past the bytes held in memory and overlap themselves at many periods,
// against BPS applied a byte at a time.
TEST(Patch, BpsAppliedAsItIsMadeMatchesTheBytewiseDefinition) {
  std::mt19937 random(41);
  const Bytes source = RandomBytes(random, 1 << 20);
  for (int round = 0; round < 4; ++round) {
    Bytes target;
    Bytes actions;
    int64_t source_relative = 0;
    int64_t target_relative = 0;
    while (target.size() < (size_t{10} << 20)) {
      const uint64_t kind = target.empty() ? 1 : random() % 4;
      uint64_t length = 1 + (random() % 8 == 0 ? random() % (3 << 20) : random() % 5000);
      const auto size = static_cast<int64_t>(target.size());
      int64_t from = 0;
      if (kind == 0 && target.size() + length > source.size()) {
        continue;
      }
      if (kind == 2) {
        from = static_cast<int64_t>(random() % (source.size() - 1));
        length = std::min<uint64_t>(length, source.size() - static_cast<uint64_t>(from));
      }
      if (kind == 3) {
        // Near periods most of the time, anywhere before now otherwise.
        from = random() % 2 == 0
                   ? size - 1 - static_cast<int64_t>(random() % std::min<int64_t>(size, 40))
                   : static_cast<int64_t>(random() % target.size());
      }
      PutBpsNumber(actions, (length - 1) << 2 | kind);
      switch (kind) {
        case 0:
          target.insert(target.end(), source.begin() + size,
                        source.begin() + size + static_cast<int64_t>(length));
          break;
        case 1:
          for (uint64_t k = 0; k < length; ++k) {
            actions.push_back(static_cast<uint8_t>(random()));
            target.push_back(actions.back());
          }
          break;
        case 2:
          PutSigned(actions, from - source_relative);
          target.insert(target.end(), source.begin() + from,
                        source.begin() + from + static_cast<int64_t>(length));
          source_relative = from + static_cast<int64_t>(length);
          break;
        default:
          PutSigned(actions, from - target_relative);
          for (uint64_t k = 0; k < length; ++k) {
            target.push_back(target[static_cast<size_t>(from) + k]);
          }
          target_relative = from + static_cast<int64_t>(length);
          break;
      }
    }
    Bytes patch = BytesOf("BPS1");
    PutBpsNumber(patch, source.size());
    PutBpsNumber(patch, target.size());
    PutBpsNumber(patch, 0);
    patch.insert(patch.end(), actions.begin(), actions.end());
    PutCrc32(patch, base::Crc32(source));
    PutCrc32(patch, base::Crc32(target));
    PutCrc32(patch, base::Crc32(patch));
    ASSERT_EQ(ApplyBps(patch, source), target) << "round " << round;
  }
}

TEST(Patch, RefusesAWrongSourceAndAPatchCutShortOrMalformed) {
  std::mt19937 random(9);
  const Bytes original = RandomBytes(random, 5000);
  Bytes modified = original;
  modified[100] ^= 0xFF;
  modified.resize(5200, 7);
  const Bytes bps = MakeBps(original, modified);
  const Bytes ips = MakeIps(original, modified);
  Bytes other = original;
  other[4000] ^= 1;
  const auto damaged = [&bps](size_t at) {
    Bytes patch = bps;
    patch[at] ^= 0x40;
    return patch;
  };
  const struct {
    Bytes patch;
    Bytes source;
    const char* says;
  } cases[] = {
      {bps, other, "for another file"},
      // A damaged patch is told as that, whatever else it would fail.
      {damaged(bps.size() / 2), original, "its own CRC32 does not match"},
      {damaged(bps.size() / 2), other, "its own CRC32 does not match"},
      {damaged(5), original, "its own CRC32 does not match"},
      {damaged(bps.size() - 10), original, "its own CRC32 does not match"},
      {bps, Bytes(original.begin(), original.end() - 1), "for a file of 5000 bytes"},
      {Bytes(bps.begin(), bps.end() - 1), original, "CRC32"},
      {Bytes(bps.begin(), bps.begin() + 10), original, "cut short"},
      {Bytes(ips.begin(), ips.end() - 4), original, "cut short"},
      {BytesOf(std::string("PATCH\x00\x00\x01\x00\x05"
                           "ab",
                           12)),
       original, "cut short"},
      {BytesOf("NOT A PATCH"), original, "not a patch"},
  };
  for (const auto& c : cases) {
    try {
      Apply(c.patch, c.source);
      ADD_FAILURE() << c.says;
    } catch (const PatchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // A file cut short while it is read, after its size was taken.
  Input shorter = Input::Of(modified);
  shorter.size += 3 << 20;
  const PatchOut none = [](std::span<const uint8_t>) {};
  for (const Format format : {Format::kBps, Format::kIps}) {
    EXPECT_THROW(Make(format, Input::Of(original), shorter, none), PatchError);
    EXPECT_THROW(Make(format, shorter, Input::Of(original), none), PatchError);
  }
  // IPS cannot reach past 16 MiB.
  const Bytes big(17 << 20, 0);
  Bytes changed = big;
  changed.back() = 1;
  EXPECT_THROW(MakeIps(big, changed), PatchError);
  EXPECT_EQ(ApplyBps(MakeBps(big, changed), big), changed);
}

TEST(Patch, FormatByHeaderAndName) {
  EXPECT_EQ(FormatOf(BytesOf("PATCHEOF")), Format::kIps);
  EXPECT_EQ(FormatOf(BytesOf("BPS1....")), Format::kBps);
  EXPECT_EQ(FormatOf(BytesOf("PAT")), std::nullopt);
  EXPECT_EQ(FormatOfName("game.IPS"), Format::kIps);
  EXPECT_EQ(FormatOfName("dir.bps/game.bps"), Format::kBps);
  EXPECT_EQ(FormatOfName("game.patch"), std::nullopt);
}

}  // namespace
}  // namespace tavro::patch
