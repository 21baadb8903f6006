// Images made here with a table of known truth: the finder must list that
// table first and whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "pointers/finder.h"
#include "script/rom_headers.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::pointers {
namespace {

using script::PointerMap;
using script::PointerTable;
using Kind = PointerMap::Kind;

// A script's bytes: what the table has, what it lacks, and the end code.
struct Alphabet {
  table::TranslationTable table;
  std::vector<uint8_t> letters;
  std::vector<uint8_t> lacking;  // bytes a partial table has no entry for
  uint8_t end = 0;
  std::vector<uint8_t> end_bytes;  // to give the finder (--end)
};

using base::Hex2;
using testing::Lines;

Alphabet Ascii() {
  Alphabet a;
  std::string text;
  for (int b = 0x20; b < 0x7F; ++b) {
    text += Hex2(b) + "=" + static_cast<char>(b) + "\n";
  }
  a.table = Lines(text + "/00\n");
  for (int b = 'a'; b <= 'z'; ++b) {
    a.letters.push_back(static_cast<uint8_t>(b));
  }
  a.letters.push_back(' ');
  return a;
}

// Kana for nearly every byte, FF the end: almost any byte is text.
Alphabet FullKana() {
  Alphabet a;
  std::string text;
  for (int b = 0; b < 0xFF; ++b) {
    std::string kana;
    base::AppendUtf8(kana, static_cast<char32_t>(0x3041 + b % 86));
    text += Hex2(b) + "=" + kana + "\n";
  }
  a.table = Lines(text + "/FF\n");
  for (int b = 0; b < 0x53; ++b) {
    a.letters.push_back(static_cast<uint8_t>(b));
  }
  a.end = 0xFF;
  return a;
}

// The hiragana alone, as relative search leaves a table, and no end entry:
// the script's other bytes are unknown, the end given with --end FF.
Alphabet PartialKana() {
  Alphabet a;
  std::string text;
  for (int b = 1; b <= 0x53; ++b) {
    std::string kana;
    base::AppendUtf8(kana, static_cast<char32_t>(0x3040 + b));
    text += Hex2(b) + "=" + kana + "\n";
    a.letters.push_back(static_cast<uint8_t>(b));
  }
  a.table = Lines(text);
  for (int b = 0x60; b < 0xF0; ++b) {
    a.lacking.push_back(static_cast<uint8_t>(b));
  }
  a.end = 0xFF;
  a.end_bytes = {0xFF};
  return a;
}

struct Plan {
  int64_t size = 0x40000;        // the ROM's, without a copier header
  int64_t copier = 0;            // 512 for a copier header
  PointerTable table;            // the truth; its count is the pointers made
  std::optional<Kind> header{};  // the console header written
  int64_t text_at = 0;
  int64_t text_end = 0;    // strings stay below (a bank's end)
  int shared = 0;          // pointers that name a string named before
  int placeholders = 0;    // 0000 or FFFF inside the table
  int short_percent = 15;  // strings of one or two letters
  int lacking_percent = 0;
  int64_t across_bank = -1;  // a string no pointer names across this offset
  bool nes = false;          // an iNES header before the ROM
  bool shuffled = false;     // the pointers name the strings in no order
};

struct Image {
  std::vector<uint8_t> data;
  PointerTable truth;
  std::vector<uint8_t> end_bytes;
};

void PutConsoleHeader(std::vector<uint8_t>& data, int64_t copier, Kind kind) {
  if (kind == Kind::kGameBoy) {
    std::copy(std::begin(script::rom::kGameBoyLogo), std::end(script::rom::kGameBoyLogo),
              data.begin() + script::rom::kGameBoyLogoAt);
    uint8_t sum = 0;
    for (size_t k = 0x134; k < 0x14D; ++k) {
      sum = static_cast<uint8_t>(sum - data[k] - 1);
    }
    data[0x14D] = sum;
    return;
  }
  const auto at = static_cast<size_t>(copier + (kind == Kind::kLoRom ? 0x7FDC : 0xFFDC));
  data[at] = 0x34;  // the complement, then the checksum
  data[at + 1] = 0x12;
  data[at + 2] = 0xCB;
  data[at + 3] = 0xED;
}

Image Build(const Plan& plan, const Alphabet& alphabet, std::mt19937& random) {
  Image image{.data = {}, .truth = plan.table, .end_bytes = alphabet.end_bytes};
  std::vector<uint8_t>& data = image.data;
  data.resize(static_cast<size_t>(plan.copier + plan.size));
  for (auto& b : data) {
    b = static_cast<uint8_t>(random());
  }
  std::fill_n(data.begin(), plan.copier, 0);
  if (plan.header) {
    PutConsoleHeader(data, plan.copier, *plan.header);
  }
  if (plan.nes) {
    const uint8_t ines[16] = {'N', 'E', 'S', 0x1A, static_cast<uint8_t>(plan.size / 0x4000), 0};
    std::copy(std::begin(ines), std::end(ines), data.begin());
  }
  const PointerTable& t = plan.table;
  const auto letter = [&] {
    if (!alphabet.lacking.empty() && static_cast<int>(random() % 100) < plan.lacking_percent) {
      return alphabet.lacking[random() % alphabet.lacking.size()];
    }
    return alphabet.letters[random() % alphabet.letters.size()];
  };
  // The strings, one after another, each ended.
  std::vector<int64_t> starts;
  int64_t at = plan.text_at;
  const int strings = static_cast<int>(t.count) - plan.shared - plan.placeholders;
  for (int k = 0; k < strings; ++k) {
    const int length = static_cast<int>(random() % 100) < plan.short_percent
                           ? 1 + static_cast<int>(random() % 2)
                           : 3 + static_cast<int>(random() % 30);
    if (at + length + 1 > plan.text_end) {
      ADD_FAILURE() << "the strings do not fit";
      break;
    }
    starts.push_back(at);
    for (int c = 0; c < length; ++c) {
      data[static_cast<size_t>(at++)] = letter();
    }
    data[static_cast<size_t>(at++)] = alphabet.end;
  }
  if (plan.across_bank >= 0) {
    for (int64_t k = plan.across_bank - 6; k < plan.across_bank + 6; ++k) {
      data[static_cast<size_t>(k)] = letter();
    }
    data[static_cast<size_t>(plan.across_bank - 7)] = alphabet.end;
    data[static_cast<size_t>(plan.across_bank + 6)] = alphabet.end;
  }
  // The targets in order, some named again, some placeholders inside.
  std::vector<int64_t> targets(starts.begin(), starts.end());
  for (int k = 0; k < plan.shared; ++k) {
    const auto place = 1 + random() % (targets.size() - 1);
    targets.insert(targets.begin() + static_cast<int64_t>(place), targets[random() % place]);
  }
  for (int k = 0; k < plan.placeholders; ++k) {
    const auto place = 2 + random() % (targets.size() - 3);
    targets.insert(targets.begin() + static_cast<int64_t>(place), -1);
  }
  if (plan.shuffled) {
    std::shuffle(targets.begin(), targets.end(), random);
  }
  const auto size = static_cast<int64_t>(data.size());
  for (int64_t k = 0; k < t.count; ++k) {
    int64_t value = random() % 2 == 0 ? 0 : t.MaxValue();
    if (targets[static_cast<size_t>(k)] >= 0) {
      std::string why;
      const auto made = script::ValueFor(t, k, targets[static_cast<size_t>(k)], 0, size, &why);
      if (!made) {
        ADD_FAILURE() << why;
        return image;
      }
      value = *made;
    }
    const std::array<int64_t, 4> bytes = script::PointerBytes(t, k);
    for (int b = 0; b < t.size; ++b) {
      data[static_cast<size_t>(bytes[static_cast<size_t>(b)])] =
          static_cast<uint8_t>(value >> (8 * b));
    }
  }
  return image;
}

// Whether `found` reads the pointers of `truth`: the same bytes, each
// naming the same place.
bool SameTable(const PointerTable& found,
               const PointerTable& truth,
               std::span<const uint8_t> data) {
  if (found.offset != truth.offset || found.count != truth.count || found.size != truth.size ||
      found.Step() != truth.Step() || found.split != truth.split) {
    return false;
  }
  const script::ByteAt byte_at = [&](int64_t at) { return data[static_cast<size_t>(at)]; };
  const auto n = std::ssize(data);
  for (int64_t k = 0; k < truth.count; ++k) {
    const int64_t value = script::ReadPointer(truth, k, byte_at);
    if (script::IsPlaceholder(truth, value)) {
      continue;
    }
    if (script::TargetOf(found, k, script::ReadPointer(found, k, byte_at), n, nullptr) !=
        script::TargetOf(truth, k, value, n, nullptr)) {
      return false;
    }
  }
  return true;
}

std::string Listing(const std::vector<Candidate>& found) {
  std::string text;
  for (size_t k = 0; k < found.size() && k < 5; ++k) {
    text += script::PointerTableText(found[k].table) + " score " + std::to_string(found[k].score) +
            "\n";
  }
  return text;
}

std::vector<Candidate> Find(const Image& image, const Alphabet& alphabet) {
  return FindPointerTables(alphabet.table, image.data, {.end_bytes = image.end_bytes});
}

// Random images: sizes, maps, strides, split tables, tables full and partial, string
// lengths, shared strings, placeholders and decoys (zero runs, strings no pointer
// names, text read as pointers). The truth comes first and whole in nearly
// every one, so that the order is not tuned to a few images.
TEST(FoundFirst, RandomImages) {
  std::mt19937 random(39);
  const std::vector<Alphabet> alphabets = {Ascii(), FullKana(), PartialKana()};
  int first = 0;
  std::string misses;
  for (int round = 0; round < 100; ++round) {
    const Alphabet& alphabet = alphabets[static_cast<size_t>(round % 3)];
    Plan plan;
    const int kind = static_cast<int>(random() % 5);
    // NES tables split: an NES bank's base is looked for in split tables only.
    const int layout = kind == 4 ? 2 : static_cast<int>(random() % 10);
    const bool split = layout >= 2 && layout < 5;
    // Split tables beyond 256 pointers now and then.
    const int count = split && random() % 4 == 0 ? 257 + static_cast<int>(random() % 150)
                                                 : 8 + static_cast<int>(random() % 150);
    plan.shuffled = split && random() % 2 == 0;
    plan.shared = static_cast<int>(random() % (1 + count / 10));
    plan.placeholders = static_cast<int>(random() % 3);
    plan.short_percent = static_cast<int>(random() % 30);
    plan.lacking_percent = alphabet.lacking.empty() ? 0 : 10 + static_cast<int>(random() % 25);
    const int64_t bank = kind >= 3 ? 0x4000 : 0x8000;
    plan.size = bank * (4 << (random() % 4));
    const int64_t table_bank = 1 + static_cast<int64_t>(random() % (plan.size / bank - 1));
    const int64_t table_at = table_bank * bank + static_cast<int64_t>(random() % 0x200) * 2;
    plan.text_at = table_at + 2 * count + static_cast<int64_t>(random() % 0x400);
    plan.text_end = (table_bank + 1) * bank;
    const bool big = random() % 4 == 0;
    switch (kind) {
      case 0:  // file offsets in a small file
        plan.size = 0x10000;
        plan.text_end = plan.size;
        plan.table = {.offset = table_at % 0x8000, .count = count, .big_endian = big};
        plan.text_at = plan.table.offset + 2 * count + static_cast<int64_t>(random() % 0x400);
        break;
      case 1:  // LoROM, sometimes after a copier header
        plan.copier = random() % 3 == 0 ? 512 : 0;
        plan.header = Kind::kLoRom;
        plan.table = {.offset = plan.copier + table_at,
                      .count = count,
                      .big_endian = big,
                      .map = {.kind = Kind::kLoRom}};
        plan.text_at += plan.copier;
        plan.text_end += plan.copier;
        break;
      case 2:  // LoROM 3-byte pointers anywhere
        plan.header = Kind::kLoRom;
        plan.table = {.offset = table_at,
                      .count = count,
                      .size = 3,
                      .big_endian = big,
                      .map = {.kind = Kind::kLoRom}};
        plan.text_at = table_at + 3 * count + static_cast<int64_t>(random() % 0x400);
        break;
      case 3:  // Game Boy, the table's own bank
        plan.header = Kind::kGameBoy;
        plan.table = {.offset = table_at, .count = count, .map = {.kind = Kind::kGameBoy}};
        break;
      default: {  // NES: its bank switched in at 0x8000 or 0xC000, after the iNES header
        plan.nes = true;
        const int64_t window = random() % 2 == 0 ? 0x8000 : 0xC000;
        plan.table = {.offset = 16 + table_at,
                      .count = count,
                      .big_endian = big,
                      .map = {.base = 16 + table_bank * bank - window}};
        plan.size += 16;
        plan.text_at += 16;
        plan.text_end += 16;
        break;
      }
    }
    if (layout < 2) {  // records of a pointer and other bytes
      plan.table.stride = plan.table.size + 1 + static_cast<int64_t>(random() % 6);
      plan.text_at =
          plan.table.offset + plan.table.stride * count + static_cast<int64_t>(random() % 0x400);
    } else if (split) {  // the low bytes, then the high ones (and the banks)
      plan.table.split = true;
      plan.table.big_endian = false;
      if (kind == 0 && random() % 3 == 0) {  // file offsets of 3 or 4 bytes
        plan.table.size = 3 + static_cast<int>(random() % 2);
      }
      plan.text_at =
          plan.table.offset + plan.table.size * count + static_cast<int64_t>(random() % 0x400);
    }
    // A decoy: 512 zeros, and strings no pointer names.
    std::mt19937 copy = random;
    const Image image = Build(plan, alphabet, random);
    Image decoyed = image;
    const int64_t zeros = static_cast<int64_t>(copy() % (decoyed.data.size() - 0x400));
    const auto clear_of = [&](int64_t from, int64_t to) {
      return zeros + 0x200 <= from || zeros >= to;
    };
    // Clear of the table, its strings and the console headers.
    if ((zeros + 0x200 < plan.table.offset || zeros > plan.text_end) && clear_of(0, 0x150) &&
        clear_of(plan.copier + 0x7FC0, plan.copier + 0x8000) &&
        clear_of(plan.copier + 0xFFC0, plan.copier + 0x10000)) {
      std::fill_n(decoyed.data.begin() + zeros, 0x200, 0);
    }
    const std::vector<Candidate> found = Find(decoyed, alphabet);
    if (!found.empty() && SameTable(found[0].table, decoyed.truth, decoyed.data)) {
      ++first;
    } else {
      misses += "round " + std::to_string(round) + ": " + script::PointerTableText(decoyed.truth) +
                "\n" + Listing(found);
    }
  }
  EXPECT_GE(first, 95) << misses;
}

struct Built {
  const char* name;
  Plan plan;
  int alphabet;  // 0 ASCII, 1 full kana, 2 partial kana
};

Plan LoRom(int64_t copier) {
  return {.size = 0x80000,
          .copier = copier,
          .table = {.offset = copier + 0x10800, .count = 130, .map = {.kind = Kind::kLoRom}},
          .header = Kind::kLoRom,
          .text_at = copier + 0x10A10,
          .text_end = copier + 0x18000,
          .shared = 8,
          .short_percent = 25};
}

// The images of known truth, each with its true table first and whole.
TEST(FoundFirst, BuiltImages) {
  const Built built[] = {
      {"LoROM, shared and short strings", LoRom(0), 1},
      {"LoROM after a copier header", LoRom(512), 1},
      {"LoROM, a partial table", LoRom(0), 2},
      {"HiROM",
       {.size = 0x100000,
        .table = {.offset = 0x32000, .count = 90, .map = {.kind = Kind::kHiRom}},
        .header = Kind::kHiRom,
        .text_at = 0x32200,
        .text_end = 0x40000,
        .shared = 3},
       1},
      {"Game Boy",
       {.size = 0x20000,
        .table = {.offset = 0x14000, .count = 116, .map = {.kind = Kind::kGameBoy}},
        .header = Kind::kGameBoy,
        .text_at = 0x14100,
        .text_end = 0x18000,
        .shared = 4},
       0},
      {"Game Boy, bank 6 to bank 7",
       {.size = 0x20000,
        .table = {.offset = 0x19000, .count = 10, .map = {.kind = Kind::kGameBoy, .bank = 7}},
        .header = Kind::kGameBoy,
        .text_at = 0x1C100,
        .text_end = 0x20000},
       0},
      {"Game Boy far pointers",
       {.size = 0x20000,
        .table = {.offset = 0x1000, .count = 40, .size = 3, .map = {.kind = Kind::kGameBoy}},
        .header = Kind::kGameBoy,
        .text_at = 0x1C100,
        .text_end = 0x20000},
       0},
      {"records of a pointer and four other bytes",
       {.size = 0x40000,
        .table = {.offset = 0x10000, .count = 50, .map = {.kind = Kind::kLoRom}, .stride = 6},
        .header = Kind::kLoRom,
        .text_at = 0x10200,
        .text_end = 0x18000,
        .shared = 2},
       0},
      {"Game Boy far pointers in 5-byte records",
       {.size = 0x20000,
        .table = {.offset = 0x1000,
                  .count = 40,
                  .size = 3,
                  .big_endian = true,
                  .map = {.kind = Kind::kGameBoy},
                  .stride = 5},
        .header = Kind::kGameBoy,
        .text_at = 0x1C100,
        .text_end = 0x20000},
       0},
      {"LoROM split: the low bytes, then the high ones",
       {.size = 0x40000,
        .table = {.offset = 0x10000, .count = 70, .map = {.kind = Kind::kLoRom}, .split = true},
        .header = Kind::kLoRom,
        .text_at = 0x10100,
        .text_end = 0x18000,
        .shared = 3,
        .placeholders = 1},
       1},
      {"Game Boy far pointers split, their banks last",
       {.size = 0x20000,
        .table = {.offset = 0x2000,
                  .count = 30,
                  .size = 3,
                  .map = {.kind = Kind::kGameBoy},
                  .split = true},
        .header = Kind::kGameBoy,
        .text_at = 0x1C100,
        .text_end = 0x20000},
       2},
      {"file offsets split in bytes of no header",
       {.size = 0x8000,
        .table = {.offset = 0x3000, .count = 25, .split = true},
        .text_at = 0x100,
        .text_end = 0x2000},
       0},
      {"LoROM split, 400 pointers",
       {.size = 0x40000,
        .table = {.offset = 0x10000, .count = 400, .map = {.kind = Kind::kLoRom}, .split = true},
        .header = Kind::kLoRom,
        .text_at = 0x10400,
        .text_end = 0x18000,
        .shared = 6,
        .placeholders = 2},
       0},
      {"LoROM split, the strings in no order",
       {.size = 0x40000,
        .table = {.offset = 0x10000, .count = 120, .map = {.kind = Kind::kLoRom}, .split = true},
        .header = Kind::kLoRom,
        .text_at = 0x10200,
        .text_end = 0x18000,
        .shared = 4,
        .shuffled = true},
       1},
      {"NES split, bank 0 at 0x8000 after the iNES header",
       {.size = 0x20010,
        .table = {.offset = 0x10 + 0x1000, .count = 80, .map = {.base = -0x7FF0}, .split = true},
        .text_at = 0x10 + 0x1200,
        .text_end = 0x10 + 0x4000,
        .shared = 3,
        .nes = true},
       0},
      {"NES split, bank 0 at 0xC000, the strings in no order",
       {.size = 0x20010,
        .table = {.offset = 0x10 + 0x200, .count = 300, .map = {.base = -0xBFF0}, .split = true},
        .text_at = 0x10 + 0x600,
        .text_end = 0x10 + 0x4000,
        .placeholders = 1,
        .nes = true,
        .shuffled = true},
       2},
      {"3-byte file offsets split",
       {.size = 0x30000,
        .table = {.offset = 0x21000, .count = 60, .size = 3, .split = true},
        .text_at = 0x21200,
        .text_end = 0x28000,
        .shared = 2},
       0},
      {"3-byte HiROM split",
       {.size = 0x100000,
        .table = {.offset = 0x52000,
                  .count = 70,
                  .size = 3,
                  .map = {.kind = Kind::kHiRom},
                  .split = true},
        .header = Kind::kHiRom,
        .text_at = 0x30000,
        .text_end = 0x38000},
       1},
      {"3-byte LoROM split, the strings in no order, from a partial table",
       {.size = 0x40000,
        .table = {.offset = 0x1030C,
                  .count = 123,
                  .size = 3,
                  .map = {.kind = Kind::kLoRom},
                  .split = true},
        .header = Kind::kLoRom,
        .text_at = 0x10600,
        .text_end = 0x18000,
        .shared = 5,
        .placeholders = 1,
        .shuffled = true},
       2},
      {"4-byte file offsets split, the strings in no order",
       {.size = 0x20000,
        .table = {.offset = 0x8000, .count = 50, .size = 4, .split = true},
        .text_at = 0x12000,
        .text_end = 0x18000,
        .shuffled = true},
       0},
      {"a string across a bank end",
       {.size = 0x40000,
        .table = {.offset = 0x10000, .count = 60, .map = {.kind = Kind::kLoRom}},
        .header = Kind::kLoRom,
        .text_at = 0x10100,
        .text_end = 0x17F00,
        .across_bank = 0x18000},
       0},
      {"file offsets from 0x100 in bytes of no header",
       {.size = 0x8000,
        .table = {.offset = 0x2000, .count = 40},
        .text_at = 0x10,
        .text_end = 0x1F00,
        .placeholders = 2},
       0},
  };
  const std::vector<Alphabet> alphabets = {Ascii(), FullKana(), PartialKana()};
  for (const Built& b : built) {
    std::mt19937 random(7);
    const Alphabet& alphabet = alphabets[static_cast<size_t>(b.alphabet)];
    Plan plan = b.plan;
    plan.lacking_percent = alphabet.lacking.empty() ? 0 : 20;
    const Image image = Build(plan, alphabet, random);
    const std::vector<Candidate> found = Find(image, alphabet);
    ASSERT_FALSE(found.empty()) << b.name;
    EXPECT_TRUE(SameTable(found[0].table, image.truth, image.data))
        << b.name << ": " << script::PointerTableText(image.truth) << "\n"
        << Listing(found);
    EXPECT_EQ(found[0].table.map.kind, image.truth.map.kind) << b.name << "\n" << Listing(found);
    EXPECT_FALSE(found[0].table.header) << b.name << ": the header is the one the map finds";
    EXPECT_EQ(found[0].placeholders, b.plan.placeholders) << b.name;
    EXPECT_EQ(found[0].strings, image.truth.count - b.plan.shared - b.plan.placeholders) << b.name;
    EXPECT_EQ(found[0].unknown > 0, !alphabet.lacking.empty()) << b.name;
  }
}

// A kilobyte: nine 2-byte file offsets at 0x20 to strings at 0x100, two of
// them two letters long, the rest zeros. No console's map is offered.
TEST(FoundFirst, AKilobyte) {
  std::vector<uint8_t> data(1024, 0);
  const std::vector<std::string> words = {"START", "NO",     "CONTINUE", "OK",  "OPTIONS",
                                          "SOUND", "STEREO", "MONO",     "EXIT"};
  int64_t at = 0x100;
  for (size_t k = 0; k < words.size(); ++k) {
    data[0x20 + 2 * k] = static_cast<uint8_t>(at);
    data[0x21 + 2 * k] = static_cast<uint8_t>(at >> 8);
    std::copy(words[k].begin(), words[k].end(), data.begin() + at);
    at += std::ssize(words[k]) + 1;
  }
  std::string text;
  for (int b = 0x20; b < 0x7F; ++b) {
    text += Hex2(b) + "=" + static_cast<char>(b) + "\n";
  }
  const std::vector<Candidate> found = FindPointerTables(Lines(text + "/00\n"), data, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(script::PointerTableText(found[0].table), "0x20,9,2,le,0x0") << Listing(found);
  EXPECT_EQ(found[0].strings, 9);
  for (const Candidate& c : found) {
    EXPECT_EQ(c.table.map.kind, Kind::kLinear) << Listing(found);
  }
}

// With only --end and no table, a string is any bytes before the end code:
// the kana image's table is found all the same, and from the partial table
// too.
TEST(FoundFirst, BeforeTheTableIsMade) {
  std::mt19937 random(11);
  const Image image = Build(LoRom(0), FullKana(), random);
  const std::vector<Candidate> bare = FindPointerTables(
      table::TranslationTable::BuiltIn(), image.data, {.end_bytes = {0xFF}, .any_bytes = true});
  ASSERT_FALSE(bare.empty());
  EXPECT_TRUE(SameTable(bare[0].table, image.truth, image.data)) << Listing(bare);
  const std::vector<Candidate> partial =
      FindPointerTables(PartialKana().table, image.data, {.end_bytes = {0xFF}});
  ASSERT_FALSE(partial.empty());
  EXPECT_TRUE(SameTable(partial[0].table, image.truth, image.data)) << Listing(partial);
  EXPECT_GT(partial[0].unknown, 0);
}

// 64 MiB of random bytes with a LoROM header, 2 MiB of strings no pointer
// names, and one table at a bank's start naming 300 strings of its bank:
// no reading of the random bytes or of the text goes before it.
TEST(FoundFirst, SixtyFourMebibytes) {
  std::mt19937_64 random(64);
  const Alphabet alphabet = Ascii();
  Plan plan{.size = int64_t{64} << 20,
            .table = {.offset = 0x200000, .count = 300, .map = {.kind = Kind::kLoRom}},
            .header = Kind::kLoRom,
            .text_at = 0x200400,
            .text_end = 0x208000,
            .shared = 5,
            .placeholders = 1};
  std::mt19937 small(64);
  Image image = Build(plan, alphabet, small);
  // Text on both sides of the table's bank that no pointer names.
  for (int64_t at = 1 << 20; at < 3 << 20;) {
    const int64_t length = 3 + static_cast<int64_t>(random() % 30);
    if (at + length >= 0x1FFF00 && at < 0x208000) {
      at = 0x208000;
      continue;
    }
    for (int64_t k = 0; k < length; ++k) {
      image.data[static_cast<size_t>(at + k)] =
          alphabet.letters[random() % alphabet.letters.size()];
    }
    image.data[static_cast<size_t>(at + length)] = 0;
    at += length + 1;
  }
  const std::vector<Candidate> found = Find(image, alphabet);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(script::PointerTableText(found[0].table), "0x200000,300,2,le,lorom") << Listing(found);
  EXPECT_EQ(found[0].strings, 300 - 5 - 1);
}

// Decoys alone: a copier header's zeros, strings no pointer names, text
// read as pointers, random bytes. Nothing long is listed, and nothing from
// the zeros.
TEST(FoundFirst, DecoysAlone) {
  for (const Alphabet& alphabet : {Ascii(), FullKana()}) {
    std::mt19937 random(5);
    Plan plan = LoRom(512);
    plan.table.count = 0;
    plan.shared = 0;
    Image image = Build(plan, alphabet, random);
    // 8 KiB of strings, no pointer to them.
    for (int64_t at = 512 + 0x20000; at < 512 + 0x22000;) {
      const int64_t length = 1 + static_cast<int64_t>(random() % 30);
      for (int64_t k = 0; k < length; ++k) {
        image.data[static_cast<size_t>(at + k)] =
            alphabet.letters[random() % alphabet.letters.size()];
      }
      image.data[static_cast<size_t>(at + length)] = alphabet.end;
      at += length + 1;
    }
    const std::vector<Candidate> found = Find(image, alphabet);
    for (const Candidate& c : found) {
      EXPECT_LT(c.table.count, 8) << Listing({c});
      EXPECT_GE(c.table.offset, 512) << Listing({c});
    }
  }
}

}  // namespace
}  // namespace tavro::pointers
