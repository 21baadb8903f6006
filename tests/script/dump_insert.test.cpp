#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.h"
#include "files/file_bytes.h"
#include "script/dump.h"
#include "script/encoder.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "script/unchanged.h"
#include "support/bytes.h"
#include "support/insert_script.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using tavro::testing::ApplyChanges;
using tavro::testing::BytesOf;
using tavro::testing::InsertScript;

using base::Hex2;
using table::TranslationTable;
using testing::Lines;

std::string Dump(const TranslationTable& table,
                 const std::vector<uint8_t>& data,
                 const DumpOptions& options = {}) {
  std::string script;
  DumpScript(table, data, options, [&](std::string_view text) { script.append(text); });
  return script;
}

Script Parse(const std::string& text) {
  std::vector<ScriptError> errors;
  Script script = ParseScript(text, errors);
  for (const ScriptError& e : errors) {
    ADD_FAILURE() << "line " << e.line << ": " << e.message << "\n" << text;
  }
  return script;
}

// The messages of an insert that must fail, `data` checked unchanged.
std::vector<std::string> FailingInsert(const TranslationTable& table,
                                       const std::string& script,
                                       const InsertOptions& options,
                                       std::vector<uint8_t>& data) {
  const std::vector<uint8_t> before = data;
  std::vector<std::string> messages;
  for (const InsertError& e : InsertScript(table, Parse(script), options, data)) {
    messages.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
  }
  EXPECT_EQ(data, before) << "a failed insert changes nothing";
  return messages;
}

DumpOptions Range(int64_t from, std::optional<int64_t> to = std::nullopt) {
  DumpOptions options;
  options.from = from;
  options.to = to;
  return options;
}
DumpOptions Ends(std::vector<uint8_t> ends) {
  DumpOptions options;
  options.end_bytes = std::move(ends);
  return options;
}
DumpOptions Pointed(const PointerTable& pointers) {
  DumpOptions options;
  options.pointers.tables = {pointers};
  return options;
}
InsertOptions Pad(uint8_t pad) {
  InsertOptions options;
  options.pad = pad;
  return options;
}
InsertOptions Space(int64_t from, int64_t to) {
  InsertOptions options;
  options.space.push_back({.from = from, .to = to});
  return options;
}

// A line-format table of random keys of one to three bytes from a few
// values, with end tokens, line breaks, linked entries, texts with line
// breaks and multi-byte characters, and texts that repeat.
std::string RandomLineTable(std::mt19937& random) {
  static const char* kTexts[] = {"a", "b", "ab", "あ", "ka", "x\\ny", "<", "$", ">", "1", " "};
  std::string table;
  const int entries = 6 + static_cast<int>(random() % 14);
  for (int e = 0; e < entries; ++e) {
    std::string key;
    for (size_t k = 0, n = 1 + random() % 3; k < n; ++k) {
      key += Hex2(0x40 + static_cast<int>(random() % 6));
    }
    switch (random() % 8) {
      case 0:
        table += "/" + key + (random() % 2 == 0 ? "" : "=<end>") + "\n";
        break;
      case 1:
        table += "*" + key + "\n";
        break;
      case 2:
        table += "$" + key + "=<L>," + std::to_string(1 + random() % 2) + "\n";
        break;
      default:
        table += key + "=" + kTexts[random() % std::size(kTexts)] + "\n";
    }
  }
  return table;
}

// A 256-field table: a few bytes with texts, some the small kana that join.
TranslationTable RandomFieldTable(std::mt19937& random) {
  static const char* kTexts[] = {"ki", "<small yo>", "<small tsu>", "te", "a", "a", "ki", "."};
  TranslationTable table;
  for (int b = 0x40; b < 0x48; ++b) {
    if (random() % 4 != 0) {
      table.SetEntry(static_cast<uint8_t>(b), kTexts[random() % std::size(kTexts)]);
    }
  }
  return table;
}

std::vector<uint8_t> RandomData(std::mt19937& random, size_t size) {
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) {
    // Mostly the tables' bytes, now and then any byte.
    b = static_cast<uint8_t>(random() % 8 == 0 ? random() % 256 : 0x40 + random() % 8);
  }
  return data;
}

void ExpectRoundTrip(const TranslationTable& table,
                     const std::vector<uint8_t>& data,
                     const DumpOptions& options,
                     const std::string& what,
                     const InsertOptions& insert = {}) {
  const std::string text = Dump(table, data, options);
  std::vector<ScriptError> errors;
  const Script script = ParseScript(text, errors);
  ASSERT_TRUE(errors.empty()) << what << "\n" << text;
  std::vector<uint8_t> copy = data;
  const std::vector<InsertError> failures = InsertScript(table, script, insert, copy);
  ASSERT_TRUE(failures.empty()) << what << "\n" << failures.front().message << "\n" << text;
  ASSERT_EQ(copy, data) << what << "\n" << text;
}

TEST(DumpInsert, UnchangedScriptGivesTheSameBytes) {
  std::mt19937 random(1818);
  for (int round = 0; round < 150; ++round) {
    const std::string source = RandomLineTable(random);
    const TranslationTable table = Lines(source);
    const std::vector<uint8_t> data = RandomData(random, 50 + random() % 400);
    ExpectRoundTrip(table, data, {}, source);
    ExpectRoundTrip(table, data, Range(7, static_cast<int64_t>(data.size()) - 5), source);
  }
  for (int round = 0; round < 100; ++round) {
    const TranslationTable table = RandomFieldTable(random);
    const std::vector<uint8_t> data = RandomData(random, 50 + random() % 400);
    ExpectRoundTrip(table, data, Ends({0x47, 0x00}), "256-field");
    ExpectRoundTrip(table, data, Range(1), "256-field, from an odd offset");
  }
}

// Each key a text of its own, one character none begins another with: each
// text has one spelling, which dump and insert take without a choice.
// With `even_keys`, all keys are three bytes long, so that none begins another.
std::string RandomOneSpellingTable(std::mt19937& random, bool even_keys) {
  static const char* kTexts[] = {"a", "b", "あ", "い", "<", "$", ">", "1", " ", "x"};
  std::string table = random() % 2 == 0 ? "/00\n" : "/00=]\n";
  table += "*0A\n$0B=@L,1\n";
  std::vector<std::string> keys;
  for (int e = 0; e < 10; ++e) {
    std::string key;
    for (size_t k = 0, n = even_keys ? 3 : 1 + random() % 3; k < n; ++k) {
      key += Hex2(0x40 + static_cast<int>(random() % 6));
    }
    keys.push_back(key);
  }
  for (size_t e = 0; e < std::size(kTexts); ++e) {
    table += keys[e] + "=" + kTexts[e] + "\n";
  }
  return table;
}

// Dump decodes a long file a piece at a time: a key that crosses from one
// piece into the next still reads as its text, not as escaped bytes.
TEST(DumpInsert, LongFileReadsTheSameAcrossDecodingChunks) {
  const TranslationTable table = Lines("/00\n404142=\xE3\x81\x82\n");
  const std::vector<uint8_t> unit = {0x40, 0x41, 0x42, 0x40, 0x41, 0x42, 0x00};
  std::vector<uint8_t> data;
  while (data.size() < 300'000) {
    data.insert(data.end(), unit.begin(), unit.end());
  }
  for (int64_t from : {0, 1, 3}) {
    const std::string text = Dump(table, data, Range(from));
    // Past a first string cut by the range, no key's bytes are escaped.
    const size_t second = text.find("\n@@ 0x", text.find("\n@@ 0x") + 1);
    EXPECT_EQ(text.find("<$4", second), std::string::npos) << "from " << from;
    size_t strings = 0;
    size_t whole = 0;
    for (size_t at = text.find("\n@@ 0x"); at != std::string::npos;
         at = text.find("\n@@ 0x", at + 1)) {
      ++strings;
    }
    const std::string two = " 7 end 00\n# \xE3\x81\x82\xE3\x81\x82\n> \xE3\x81\x82\xE3\x81\x82\n";
    for (size_t at = text.find(two); at != std::string::npos; at = text.find(two, at + 1)) {
      ++whole;
    }
    // Every string but a first one cut by the range reads as two characters
    // and its end.
    EXPECT_EQ(whole + (from == 0 ? 0 : 1), strings) << "from " << from;
    EXPECT_GT(strings, data.size() / unit.size() - 2) << "from " << from;
  }
}

const char* const kSwitchTables =
    "41=a\n42=b\n20= \n/00\n!F0=kanji,1\n!F1=kanji,2\n!F2=kanji,0\n"
    "@kanji\n41=\u5C71\n42=\u5DDD\n4343=\u7530\n!F5=names,1\n"
    "@names\n41=Ann\n";

// A long range is dumped a piece a thread: whatever the pieces' size, and
// wherever they cut a string, a run of ends or a token, the script is the
// one a single piece gives.
TEST(DumpInsert, PiecesGiveTheScriptOfOnePiece) {
  std::mt19937 random(29);
  auto expect_same = [](const TranslationTable& table, const std::vector<uint8_t>& data,
                        DumpOptions options, const std::string& what) {
    options.piece_size = int64_t{1} << 40;
    const std::string whole = Dump(table, data, options);
    for (const int64_t piece : {1, 2, 5, 16, 61}) {
      options.piece_size = piece;
      ASSERT_EQ(Dump(table, data, options), whole) << what << ", pieces of " << piece;
    }
  };
  for (int round = 0; round < 40; ++round) {
    const std::string source = RandomLineTable(random);
    const TranslationTable table = Lines(source);
    const std::vector<uint8_t> data = RandomData(random, 50 + random() % 600);
    expect_same(table, data, {}, source);
    expect_same(table, data, Range(7, static_cast<int64_t>(data.size()) - 5), source);
    expect_same(table, data, Ends({0x41}), source);
  }
  const TranslationTable switches = Lines(kSwitchTables);
  const uint8_t kSwitchBytes[] = {0x41, 0x42, 0x43, 0x20, 0x00, 0x00, 0xF0, 0xF1, 0xF2, 0xF5};
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> data(200 + random() % 400);
    for (uint8_t& b : data) {
      b = kSwitchBytes[random() % std::size(kSwitchBytes)];
    }
    expect_same(switches, data, {}, "switches");
  }
  for (int round = 0; round < 20; ++round) {
    const TranslationTable table = RandomFieldTable(random);
    expect_same(table, RandomData(random, 100 + random() % 400), Ends({0x47}), "256-field");
  }
  // Strings far longer than a piece.
  const TranslationTable long_strings = Lines("/00\n41=a\n4242=bb\n");
  std::vector<uint8_t> data;
  for (int k = 0; k < 40; ++k) {
    data.insert(data.end(), 1 + random() % 200, static_cast<uint8_t>(0x41 + random() % 2));
    data.insert(data.end(), random() % 3, 0x00);
  }
  expect_same(long_strings, data, {}, "long strings");
}

// A sink that fails (a full disk) stops the dump, however many pieces are
// being made, and the dump throws its failure; nothing is given to the sink
// after it.
TEST(DumpInsert, ASinkThatFailsStopsTheDump) {
  const TranslationTable table = Lines("/00\n41=a\n");
  std::vector<uint8_t> data(20000, 0x41);
  for (size_t k = 7; k < data.size(); k += 10) {
    data[k] = 0x00;
  }
  DumpOptions options;
  options.piece_size = 50;
  for (const int fail_at : {0, 1, 5, 150}) {
    int calls = 0;
    EXPECT_THROW(DumpScript(table, data, options,
                            [&](std::string_view) {
                              if (calls++ == fail_at) {
                                throw std::runtime_error("disk full");
                              }
                            }),
                 std::runtime_error)
        << fail_at;
    EXPECT_EQ(calls, fail_at + 1) << fail_at;
  }
}

// The changes an insert gives as it goes, checked to come in offset order.
class RecordedChanges : public ChangeSink {
 public:
  void Add(const files::Change& change) override {
    EXPECT_GE(change.offset, end_) << "a change before or over the one before it";
    end_ = change.offset + std::ssize(change.bytes);
    changes_.push_back({change.offset, {change.bytes.begin(), change.bytes.end()}});
  }
  void Restart() override {
    changes_.clear();
    end_ = 0;
  }
  void ApplyTo(std::vector<uint8_t>& data) const {
    for (const auto& [offset, bytes] : changes_) {
      std::ranges::copy(bytes, data.begin() + offset);
    }
  }

 private:
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> changes_;
  int64_t end_ = 0;
};

// A script read a part a thread, its unchanged strings let go on the way
// and, given a sink, those settled written as it goes, fails or changes
// the file as the whole script read at once does: edited, out of order,
// sharing places, overlapping, cut into parts of any size, encoded again or
// not, through tables of one to three byte keys, line breaks, linked
// entries, texts of several letters, and tables that switch.
TEST(DumpInsert, ScriptTextInPartsInsertsAsTheWholeScript) {
  std::mt19937 random(30);
  static const char* kLines[] = {"> a", "> b", "> ab", "> <$41>", "> zz", ">", "> \u5C71"};
  const uint8_t kSwitchBytes[] = {0x41, 0x42, 0x43, 0x20, 0x00, 0x00, 0xF0, 0xF1, 0xF2, 0xF5};
  for (int round = 0; round < 180; ++round) {
    const bool switches = round % 3 == 2;
    const std::string source = switches ? kSwitchTables : RandomLineTable(random);
    const TranslationTable table = Lines(source);
    std::vector<uint8_t> data = RandomData(random, 60 + random() % 300);
    if (switches) {
      for (uint8_t& b : data) {
        b = kSwitchBytes[random() % std::size(kSwitchBytes)];
      }
    }
    InsertOptions options;
    options.encode_all = random() % 3 == 0;
    const std::string dumped = Dump(table, data, switches ? DumpOptions{} : Ends({0x45}));
    // The script's strings, each its lines, edited now and then.
    std::vector<std::string> strings;
    const size_t first = dumped.find("\n@@ 0x");
    for (size_t at = first; at != std::string::npos;) {
      const size_t next = dumped.find("\n@@ 0x", at + 1);
      strings.push_back(dumped.substr(at + 1, next == std::string::npos ? next : next - at));
      at = next;
    }
    for (std::string& string : strings) {
      if (random() % 5 == 0) {
        string =
            string.substr(0, string.find('\n') + 1) + kLines[random() % std::size(kLines)] + "\n";
      }
    }
    if (!strings.empty() && random() % 4 == 0) {
      std::swap(strings[random() % strings.size()], strings[random() % strings.size()]);
    }
    // A place named twice, right after the first time or last.
    if (!strings.empty() && random() % 4 == 0) {
      const size_t k = random() % strings.size();
      const std::string again = strings[k];
      strings.insert(
          random() % 2 == 0 ? strings.end() : strings.begin() + static_cast<ptrdiff_t>(k + 1),
          again);
    }
    // A string over the bytes of others, or an empty one where another
    // begins, right after it or anywhere.
    if (strings.size() > 1 && random() % 3 == 0) {
      const size_t k = random() % strings.size();
      const std::string other = strings[k];
      const int64_t offset = std::stoll(other.substr(3, 10), nullptr, 16);
      const int64_t length = std::stoll(other.substr(14));
      // Its text is the other's, which the table spells.
      const std::string header = random() % 2 == 0 ? "@@ " + OffsetText(offset + 1) + " " +
                                                         std::to_string(length) + "\n" +
                                                         other.substr(other.find('\n') + 1)
                                                   : "@@ " + OffsetText(offset) + " 0\n";
      const size_t at = random() % 2 == 0 ? k + 1 : random() % strings.size();
      strings.insert(strings.begin() + static_cast<ptrdiff_t>(at), header);
    }
    std::string script = first == std::string::npos ? dumped : dumped.substr(0, first + 1);
    for (const std::string& string : strings) {
      script += string;
    }
    std::vector<uint8_t> whole = data;
    std::vector<ScriptError> parse_errors;
    auto messages = [](const std::vector<InsertError>& errors) {
      std::vector<std::string> out;
      out.reserve(errors.size());
      for (const InsertError& e : errors) {
        out.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
      }
      return out;
    };
    const std::vector<std::string> expected =
        messages(InsertScript(table, ParseScript(script, parse_errors), options, whole));
    ASSERT_TRUE(parse_errors.empty());
    for (const size_t part : {size_t{1}, size_t{40}, size_t{1} << 20}) {
      options.part_size = part;
      PointerTables pointers;
      std::vector<files::Change> changes;
      std::vector<uint8_t> written;
      const std::vector<std::string> got = messages(InsertScriptText(
          table, script, options, files::FileBytes(data), pointers, changes, written));
      ASSERT_EQ(got, expected) << "parts of " << part << "\n" << source << script;
      std::vector<uint8_t> changed = data;
      ApplyChanges(changes, changed);
      ASSERT_EQ(changed, whole) << "parts of " << part << "\n" << source << script;

      options.settle_strings = 1 + random() % 3;
      RecordedChanges sink;
      const std::vector<uint8_t> script_bytes = BytesOf(script);
      const files::FileBytes script_file(script_bytes);
      const std::vector<std::string> streamed =
          messages(InsertScriptText(table, ScriptSource(script_file.Reader(), script_file.size()),
                                    options, files::FileBytes(data), pointers, sink));
      ASSERT_EQ(streamed, expected) << "streamed, parts of " << part << "\n" << source << script;
      if (expected.empty()) {
        std::vector<uint8_t> streamed_bytes = data;
        sink.ApplyTo(streamed_bytes);
        ASSERT_EQ(streamed_bytes, whole) << "streamed, parts of " << part << "\n"
                                         << source << script;
      }
    }
  }
}

// Every string encoded again, with a table whose texts have one spelling
// each: the encoder gives the bytes back.
TEST(DumpInsert, EncodedScriptOfOneSpellingTablesGivesTheSameBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 150; ++round) {
    const std::string source = RandomOneSpellingTable(random, round % 2 == 0);
    const TranslationTable table = Lines(source);
    std::vector<uint8_t> data = RandomData(random, 50 + random() % 400);
    for (size_t k = 0; k < data.size(); k += 1 + random() % 30) {
      data[k] = static_cast<uint8_t>(random() % 3 == 0 ? 0x0A : random() % 2 == 0 ? 0x0B : 0x00);
    }
    InsertOptions encode_all;
    encode_all.encode_all = true;
    ExpectRoundTrip(table, data, {}, source, encode_all);
  }
}

// Whether a string is as the file holds it, told through its encoding for
// tables of one spelling, is what decoding the file's bytes tells: against
// the file it was dumped from and against one changed here and there.
TEST(DumpInsert, AsInFileThroughTheEncoderIsAsThroughTheDecoder) {
  std::mt19937 random(41);
  const uint8_t kSwitchBytes[] = {0x41, 0x42, 0x43, 0x20, 0x00, 0x00, 0xF0, 0xF1, 0xF2, 0xF5};
  int as_in_file = 0;
  int not_as_in_file = 0;
  int one_spelling = 0;
  for (int round = 0; round < 150; ++round) {
    const int kind = round % 4;
    const std::string source = kind < 2    ? RandomOneSpellingTable(random, kind == 0)
                               : kind == 2 ? RandomLineTable(random)
                                           : std::string(kSwitchTables);
    const TranslationTable table = Lines(source);
    std::vector<uint8_t> data = RandomData(random, 50 + random() % 300);
    for (size_t k = 0; k < data.size(); k += 1 + random() % 30) {
      data[k] = kind == 3 ? kSwitchBytes[random() % std::size(kSwitchBytes)]
                          : static_cast<uint8_t>(random() % 2 == 0 ? 0x0A : 0x00);
    }
    const Script script = Parse(Dump(table, data));
    std::vector<uint8_t> changed = data;
    for (size_t k = random() % 8; k < changed.size(); k += 1 + random() % 12) {
      changed[k] = static_cast<uint8_t>(0x40 + random() % 8);
    }
    Encoder encoder(table);
    one_spelling += encoder.unique_spelling() ? 1 : 0;
    TextBuilder decoding(table);
    TextBuilder encoding(table);
    std::vector<uint8_t> scratch;
    for (const std::vector<uint8_t>* file : {&data, &changed}) {
      for (const ScriptString& string : script.strings) {
        const auto place = std::span(*file).subspan(static_cast<size_t>(string.offset),
                                                    static_cast<size_t>(string.length));
        const bool decoded = IsAsInFile(string, place, table, decoding);
        ASSERT_EQ(IsAsInFile(string, place, table, encoding, encoder, scratch), decoded)
            << source << "the string at " << string.offset;
        ++(decoded ? as_in_file : not_as_in_file);
      }
    }
  }
  EXPECT_GT(one_spelling, 50);
  EXPECT_GT(as_in_file, 300);
  EXPECT_GT(not_as_in_file, 300);
}

TEST(DumpInsert, UnchangedScriptWithPointersGivesTheSameBytes) {
  std::mt19937 random(77);
  for (int round = 0; round < 100; ++round) {
    const TranslationTable table = Lines(RandomLineTable(random));
    std::vector<uint8_t> data = RandomData(random, 300);
    const PointerTable pointers{.offset = 0,
                                .count = 6,
                                .size = 2 + static_cast<int>(random() % 3),
                                .big_endian = random() % 2 == 0,
                                .map = {.base = 0x20}};
    for (int64_t k = 0; k < pointers.count; ++k) {
      WritePointer(
          pointers, static_cast<int64_t>(random() % 250),
          std::span<uint8_t>(data).subspan(static_cast<size_t>(pointers.PointerOffset(k))));
    }
    ExpectRoundTrip(table, data, Pointed(pointers), "pointers");
  }
}

const char* const kTable = "41=A\n42=B\n43=C\n48=H\n49=I\n4F=O\n59=Y\n20= \n/00\n*0A\n";

// The bytes: a table of two 2-byte pointers at 0, based at 0x100; strings at
// 0x08 and 0x0C; free space from 0x10 to 0x18.
std::vector<uint8_t> PointedData() {
  return BytesOf(
      std::string("\x08\xFF\x0C\xFF"
                  "\0\0\0\0"
                  "HI\0\0"
                  "YO\0\0"
                  "\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE",
                  24));
}

const PointerTable kPointers{.offset = 0,
                             .count = 2,
                             .size = 2,
                             .big_endian = false,
                             .map = {.base = -0xFF00}};

TEST(DumpInsert, ScriptShowsStringsTextAndLineBreaks) {
  const std::vector<uint8_t> data = BytesOf(std::string("HI\nYO\0AB\x01\0", 10));
  const std::string script = Dump(Lines(kTable), data);
  EXPECT_NE(script.find("@@ 0x00000000 6 end 00\n# HI\n# YO\n> HI\n> YO\n"), std::string::npos)
      << script;
  EXPECT_NE(script.find("@@ 0x00000006 4 end 00\n# AB<$01>\n> AB<$01>\n"), std::string::npos)
      << script;
}

TEST(DumpInsert, RunsOfEndsAreNoStringsAndEmptyPointedStringsAreListed) {
  const TranslationTable table = Lines(kTable);
  const std::string ranged = Dump(table, BytesOf(std::string("HI\0\0\0YO\0", 8)));
  EXPECT_NE(ranged.find("@@ 0x00000000 3 end 00\n# HI\n> HI\n\n@@ 0x00000005 3 end 00\n"),
            std::string::npos)
      << ranged;
  std::vector<uint8_t> data = PointedData();
  data[2] = 0x0A;  // pointer 1 at the 00 after "HI"
  const std::string pointed = Dump(table, data, Pointed(kPointers));
  EXPECT_NE(pointed.find("@@ 0x0000000A 1 end 00 pointer 1 at 0x00000002\n\n"), std::string::npos)
      << pointed;
}

// Tables that switch: kana, with switches to kanji for one token, two, or
// until bytes kanji lacks; kanji nests a switch to names.
// Dumped through switches, inserted with every string spelt again: the
// file reads as the same text (the spelling, switches included, may be
// shorter).
TEST(DumpInsert, SwitchesRoundTripThroughTheEncoder) {
  const TranslationTable table = Lines(kSwitchTables);
  std::mt19937 random(25);
  // Strings as a game writes them: kana, and kanji after the switch that
  // reads them, each string ended by 00.
  auto kanji = [&random](std::vector<uint8_t>& data) {
    switch (random() % 4) {
      case 0:
        data.push_back(0x41);
        break;
      case 1:
        data.push_back(0x42);
        break;
      case 2:
        data.insert(data.end(), {0x43, 0x43});
        break;
      default:
        data.insert(data.end(), {0xF5, 0x41});  // a name
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data;
    for (int string = 0, strings = 1 + static_cast<int>(random() % 6); string < strings; ++string) {
      for (int unit = 0, units = static_cast<int>(random() % 8); unit < units; ++unit) {
        switch (random() % 6) {
          case 0:
            data.push_back(0xF0);
            kanji(data);
            break;
          case 1:
            data.push_back(0xF1);
            kanji(data);
            kanji(data);
            break;
          case 2:
            data.push_back(0xF2);
            for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k) {
              kanji(data);
            }
            break;
          default:
            data.push_back(static_cast<uint8_t>(0x41 + random() % 2));
        }
      }
      data.push_back(0x00);
    }
    const std::string text = Dump(table, data);
    std::vector<uint8_t> copy = data;
    InsertOptions encode_all;
    encode_all.encode_all = true;
    const std::vector<InsertError> failures = InsertScript(table, Parse(text), encode_all, copy);
    std::string hex;
    for (uint8_t b : data) {
      hex += Hex2(b) + " ";
    }
    ASSERT_TRUE(failures.empty()) << failures.front().line << ": " << failures.front().message
                                  << "\n"
                                  << hex << "\n"
                                  << text;
    std::string again = Dump(table, copy);
    // The same texts; the headers' lengths may differ where a spelling got
    // shorter, and padding then makes strings of its own.
    auto texts = [](const std::string& script) {
      std::string out;
      for (size_t at = script.find("\n> "); at != std::string::npos;
           at = script.find("\n> ", at + 1)) {
        out += script.substr(at + 3, script.find('\n', at + 1) - at - 3);
      }
      return out;
    };
    std::string expected = texts(text);
    std::string got = texts(again);
    got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    ASSERT_EQ(got, expected) << text << again;
  }
}

TEST(DumpInsert, TextIsSpeltWithTheSwitchesItNeeds) {
  const TranslationTable table = Lines(kSwitchTables);
  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a\u5C71b", {0x41, 0xF0, 0x41, 0x42, 0x00}},                  // one kanji: F0
      {"\u5C71\u5DDD", {0xF1, 0x41, 0x42, 0x00}},                    // two: F1
      {"\u5C71\u5DDD\u7530", {0xF2, 0x41, 0x42, 0x43, 0x43, 0x00}},  // more: until 00
      {"\u5C71Ann", {0xF1, 0x41, 0xF5, 0x41, 0x00}},                 // nested
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.bytes.size() + 4, 0x20);
    data.back() = 0x00;
    const std::string script =
        "@@ 0 " + std::to_string(data.size()) + " end 00\n> " + std::string(c.text) + "\n";
    ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty()) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + std::ssize(c.bytes)), c.bytes)
        << c.text;
  }
}

// A range takes the tokens of a decode of the whole file that begin in it:
// none from a character it starts inside, the last one whole.
TEST(DumpInsert, ARangeReadsTheTokensOfTheWholeFile) {
  const TranslationTable table = Lines("82B1=\xE3\x81\x93\n41=A\nB1=x\n/00\n");
  const std::vector<uint8_t> data = {0x41, 0x82, 0xB1, 0x41, 0x00, 0x41, 0x41, 0x00};
  const std::string from_inside = Dump(table, data, Range(2));
  EXPECT_EQ(from_inside.find("> x"), std::string::npos) << from_inside;
  EXPECT_NE(from_inside.find("@@ 0x00000003 2 end 00\n# A\n"), std::string::npos) << from_inside;
  const std::string to_inside = Dump(table, data, Range(0, 2));
  EXPECT_NE(to_inside.find("@@ 0x00000000 3\n# A\xE3\x81\x93\n"), std::string::npos) << to_inside;
}

// Text a greedy pair compressor made: every token shows its text, though
// the shortest spelling of "abcabc" is another, and the bytes come back.
TEST(DumpInsert, CompressedTextShowsAsItsText) {
  const TranslationTable table = Lines("61=a\n62=b\n63=c\n01=ab\n02=bc\n/00\n");
  std::vector<uint8_t> data = {0x01, 0x63, 0x61, 0x02, 0x00};
  const std::string script = Dump(table, data);
  EXPECT_NE(script.find("@@ 0x00000000 5 end 00\n# abcabc\n> abcabc\n"), std::string::npos)
      << script;
  ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x63, 0x61, 0x02, 0x00}));
}

// Two line breaks read alike: the file's, 0D, stays, whether the string is
// kept as it was or, with --encode-all, spelt again (the file's own bytes
// first).
TEST(DumpInsert, UnchangedTextKeepsItsBytes) {
  const TranslationTable table = Lines("41=a\n42=b\n*0A\n*0D\n/00\n");
  std::vector<uint8_t> data = {0x41, 0x00, 0x42, 0x0D, 0x42, 0x00};
  std::string script = Dump(table, data);
  ASSERT_NE(script.find("\n> b\n> b\n"), std::string::npos) << script;
  script.replace(script.find("> a\n"), 4, "> b\n");
  ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x42, 0x00, 0x42, 0x0D, 0x42, 0x00}));
  InsertOptions encode_all;
  encode_all.encode_all = true;
  ASSERT_TRUE(InsertScript(table, Parse(script), encode_all, data).empty());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x42, 0x00, 0x42, 0x0D, 0x42, 0x00}));
}

// The end follows the text wherever the text ends, also where a script
// inserted before has moved it; typed inside the text, it is refused.
TEST(DumpInsert, TheEndInTheHeaderFollowsTheText) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = BytesOf(std::string("HIYO\0ABC\0\0", 10));
  const std::string script = "@@ 0 5 end 00\n> HI\n@@ 5 4 end 00\n> C\n";
  ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty());
  EXPECT_EQ(data, BytesOf(std::string("HI\0  C\0  \0", 10)));
  ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty()) << "the same script again";
  EXPECT_EQ(data, BytesOf(std::string("HI\0  C\0  \0", 10)));
  ASSERT_TRUE(InsertScript(table, Parse("@@ 0 5 end 00\n> HIYO\n"), {}, data).empty());
  EXPECT_EQ(data, BytesOf(std::string("HIYO\0C\0  \0", 10)));
  const std::vector<std::string> messages =
      FailingInsert(table, "@@ 0 5 end 00\n> H<$00>I\n", {}, data);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("2:4 the string at 0x00000000: an end code inside its text"),
            std::string::npos)
      << messages[0];
  // Another of the table's ends, of two bytes, is refused as well.
  const TranslationTable two_ends = Lines(std::string(kTable) + "/FFFE=<stop>\n");
  for (const char* text : {"> H<$FF><$FE>I\n", "> H<stop>I\n"}) {
    const std::vector<std::string> refused =
        FailingInsert(two_ends, std::string("@@ 0 5 end 00\n") + text, {}, data);
    ASSERT_EQ(refused.size(), 1u) << text;
    EXPECT_NE(refused[0].find("2:4 the string at 0x00000000: an end code inside its text"),
              std::string::npos)
        << refused[0];
  }
}

// Pointers that share a place make one string; when it moves, every one of
// them follows, and --blank fills the place it leaves.
TEST(DumpInsert, SharedPointersMoveTogether) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = PointedData();
  data[2] = 0x08;  // pointer 1 at "HI" too
  std::string script = Dump(table, data, Pointed(kPointers));
  const std::string header =
      "@@ 0x00000008 3 end 00 pointer 0 at 0x00000000 pointer 1 at 0x00000002\n";
  ASSERT_NE(script.find(header), std::string::npos) << script;
  ASSERT_EQ(script.find("@@ 0x0000000C"), std::string::npos) << "no pointer names YO";
  script.replace(script.find("> HI\n"), 4, "> HIYA");
  InsertOptions options = Space(0x10, 0x18);
  options.blank = 0x20;
  ASSERT_TRUE(InsertScript(table, Parse(script), options, data).empty());
  std::vector<uint8_t> expected = PointedData();
  expected[0] = 0x10;
  expected[2] = 0x10;
  std::copy_n("   ", 3, expected.begin() + 0x08);
  std::copy_n("HIYA", 4, expected.begin() + 0x10);
  expected[0x14] = 0;
  EXPECT_EQ(data, expected);
}

TEST(DumpInsert, EditedTextIsEncodedAndPadded) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = BytesOf(std::string("HIYO\0ABC\0", 9));
  const std::string script =
      "@@ 0 5\n> HI<$00>\n"
      "@@ 5 4\n> C<$0A><$00>\n";
  ASSERT_TRUE(InsertScript(table, Parse(script), {}, data).empty());
  // The table's blank pads each string to its old length.
  EXPECT_EQ(data, BytesOf(std::string("HI\0  C\n\0 ", 9)));
  ASSERT_TRUE(InsertScript(table, Parse("@@ 0 5\n> H\n"), Pad(0xEE), data).empty());
  EXPECT_EQ(data[0], 'H');
  EXPECT_EQ(data[1], 0xEE);
  EXPECT_EQ(data[4], 0xEE);
}

TEST(DumpInsert, PaddingWithoutABlankIsZero) {
  std::vector<uint8_t> data = BytesOf("ABC");
  ASSERT_TRUE(InsertScript(Lines("41=A\n42=B\n43=C\n"), Parse("@@ 0 3\n> A\n"), {}, data).empty());
  EXPECT_EQ(data, BytesOf(std::string("A\0\0", 3)));
}

TEST(DumpInsert, AllOrNothingListsEveryFailingString) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = BytesOf(std::string("HIYO\0ABC\0HI\0\0", 13));
  const std::string script =
      "@@ 0 5\n> HOY<$00>\n"                  // fine on its own
      "@@ 5 4\n# the original\n> AxB<$00>\n"  // x has no entry
      "@@ 9 3\n> HIHI<$00>\n"                 // too long, and no pointers
      "@@ 12 3\n> A\n";                       // past the end of the file
  const std::vector<std::string> messages = FailingInsert(table, script, {}, data);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "5:4 the string at 0x00000005: no entry of the table spells \"x\"");
  EXPECT_EQ(messages[1], "6:0 the string at 0x00000009: it takes 5 bytes, and only 3 fit");
  EXPECT_EQ(messages[2], "8:0 the string at 0x0000000C: it runs past the end of the file");
}

TEST(DumpInsert, StringsSharingAPlaceMustAgree) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = BytesOf(std::string("HI\0", 3));
  EXPECT_EQ(FailingInsert(table, "@@ 0 3\n> HI<$00>\n@@ 0 3\n> IH<$00>\n", {}, data).size(), 1u);
  EXPECT_EQ(FailingInsert(table, "@@ 0 3\n> HI<$00>\n@@ 1 2\n> A<$00>\n", {}, data).size(), 1u)
      << "overlapping strings that change";
  EXPECT_TRUE(
      InsertScript(table, Parse("@@ 0 3\n> HI<$00>\n@@ 1 2\n> I<$00>\n"), {}, data).empty());
}

TEST(DumpInsert, PointersNameTheirStrings) {
  const std::string script = Dump(Lines(kTable), PointedData(), Pointed(kPointers));
  EXPECT_NE(script.find("@@ pointers 0x0,2,2,le,-0xFF00\n"), std::string::npos) << script;
  EXPECT_NE(script.find("@@ 0x00000008 3 end 00 pointer 0 at 0x00000000\n# HI\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("@@ 0x0000000C 3 end 00 pointer 1 at 0x00000002\n# YO\n"),
            std::string::npos)
      << script;
}

TEST(DumpInsert, LongerStringsMoveToFreeSpace) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = PointedData();
  std::string script = Dump(table, data, Pointed(kPointers));
  script.replace(script.find("> HI\n"), 4, "> HIYA");
  ASSERT_TRUE(InsertScript(table, Parse(script), Space(0x10, 0x18), data).empty());
  std::vector<uint8_t> expected = PointedData();
  expected[0] = 0x10;  // 0xFF10 - 0xFF00
  std::copy_n("HIYA", 4, expected.begin() + 0x10);
  expected[0x14] = 0;
  EXPECT_EQ(data, expected) << "the old place is left as it was";
}

// A moved string's old place is free for the strings moved after it only
// where no string that stays reaches into it, here one that begins before.
TEST(DumpInsert, AMovedStringsOldPlaceIsFreeWhereNothingStays) {
  const TranslationTable table = Lines(kTable);
  // Pointers to 0x0A, 0x10 and 0x08, where "BBH" ends inside the first's
  // place; free space from 0x14.
  const std::vector<uint8_t> data =
      BytesOf(std::string("\x0A\xFF\x10\xFF\x08\xFF\0\0BBH\0I\0\0\0YO\0\0"
                          "\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE",
                          28));
  const std::string moved =
      "@@ pointers 0x0,3,2,le,-0xFF00\n"
      "@@ 0x0000000A 6 end 00 pointer 0 at 0x00000000\n> HIYAHIY\n"
      "@@ 0x00000010 4 end 00 pointer 1 at 0x00000002\n> YOYO\n";
  // Nothing stays there: the second takes the first's old place.
  std::vector<uint8_t> bytes = data;
  ASSERT_TRUE(InsertScript(table, Parse(moved), Space(0x14, 0x1C), bytes).empty());
  std::vector<uint8_t> expected = data;
  expected[0] = 0x14;
  expected[2] = 0x0A;
  std::copy_n("YOYO", 5, expected.begin() + 0x0A);
  std::copy_n("HIYAHIY", 8, expected.begin() + 0x14);
  EXPECT_EQ(bytes, expected);
  // "BBH" stays: the second has no room.
  bytes = data;
  const std::vector<std::string> messages =
      FailingInsert(table, moved + "@@ 0x00000008 4 end 00 pointer 2 at 0x00000004\n> BBH\n",
                    Space(0x14, 0x1C), bytes);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "0:0 the strings that move take 13 bytes, and 8 were free; --pack fits "
                          "them",
                          "4:0 the string at 0x00000010: it takes 5 bytes, 4 fit in its place, and "
                          "the free space has no room left"}));
}

// Strings with pointers edited at random, longer and shorter, moved into
// the free space or packed: once inserted, a dump through the same
// pointers reads every pointer's string as the script has it, through a
// table with a two-letter entry, a label and a two-byte key.
TEST(DumpInsert, PointersReadTheTextsInsertedAfterAnyMoves) {
  const TranslationTable table =
      Lines("41=a\n42=b\n43=x\n44=1\n20= \n60=ab\nF8=[W]\n8141=\u3042\n/00\n*0A\n");
  static const char* kTexts[] = {"a", "b", "x", "1", " ", "ab", "[W]", "\u3042"};
  const uint8_t kKeys[] = {0x41, 0x42, 0x43, 0x44, 0x20, 0x60, 0xF8, 0x0A};
  std::mt19937 random(52);
  int inserted = 0;
  int moved = 0;
  for (int round = 0; round < 200; ++round) {
    const int count = 1 + static_cast<int>(random() % 16);
    std::vector<uint8_t> data(static_cast<size_t>(2 * count), 0);
    for (int k = 0; k < count; ++k) {
      // Now and then a pointer to the string before.
      const auto target = static_cast<int64_t>(k > 0 && random() % 6 == 0
                                                   ? data[static_cast<size_t>(2 * k - 2)] |
                                                         data[static_cast<size_t>(2 * k - 1)] << 8
                                                   : 0xFF00 + data.size());
      data[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(target);
      data[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(target >> 8);
      for (size_t n = random() % 8; n > 0; --n) {
        if (random() % 9 == 0) {
          data.insert(data.end(), {0x81, 0x41});
        } else {
          data.push_back(kKeys[random() % std::size(kKeys)]);
        }
      }
      data.push_back(0x00);
    }
    const auto free_from = static_cast<int64_t>(data.size());
    data.resize(data.size() + random() % 60, 0xEE);
    PointerTable pointers = kPointers;
    pointers.count = count;
    std::string script = Dump(table, data, Pointed(pointers));
    // Every text line of a string edited, or none.
    std::vector<std::string> lines;
    for (size_t at = 0, next = 0; at < script.size(); at = next + 1) {
      next = script.find('\n', at);
      lines.push_back(script.substr(at, next - at));
    }
    bool edit = false;
    std::string edited;
    for (const std::string& line : lines) {
      if (line.starts_with("@@ 0x")) {
        edit = random() % 3 == 0;
      } else if (edit && line.starts_with(">")) {
        std::string text = "> ";
        for (size_t n = random() % 14; n > 0; --n) {
          text += kTexts[random() % std::size(kTexts)];
        }
        edited += text + "\n";
        continue;
      }
      edited += line + "\n";
    }
    InsertOptions options = Space(free_from, static_cast<int64_t>(data.size()));
    options.pack = random() % 4 == 0;
    if (random() % 3 == 0) {
      options.blank = 0x20;
    }
    const Script wanted = Parse(edited);
    std::vector<uint8_t> after = data;
    const std::vector<InsertError> errors = InsertScript(table, wanted, options, after);
    if (!errors.empty()) {
      EXPECT_EQ(after, data) << "a failed insert changed the file";
      continue;
    }
    ++inserted;
    moved += after.front() != data.front() ? 1 : 0;
    // Each pointer's text, as the script asked and as the file now reads.
    auto texts = [](const Script& of) {
      std::map<int64_t, ScriptText> by_pointer;
      for (const ScriptString& string : of.strings) {
        for (const int64_t pointer : string.pointers) {
          by_pointer[pointer] = string.text;
        }
      }
      return by_pointer;
    };
    const std::string again = Dump(table, after, Pointed(pointers));
    ASSERT_TRUE(texts(Parse(again)) == texts(wanted)) << edited << "\nread back as\n" << again;
  }
  EXPECT_GT(inserted, 50);
  EXPECT_GT(moved, 10);
}

TEST(DumpInsert, FreeSpaceRunsOut) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = PointedData();
  std::string script = Dump(table, data, Pointed(kPointers));
  script.replace(script.find("> HI\n"), 4, "> HIYA");
  script.replace(script.find("> YO\n"), 4, "> YOYO");
  const std::vector<std::string> messages = FailingInsert(table, script, Space(0x10, 0x17), data);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("0x0000000C: it takes 5 bytes, 3 fit in its place, and the free "
                             "space has no room left"),
            std::string::npos)
      << messages[1];
  // The old place of HI and the free space hold 10 bytes, but in pieces.
  EXPECT_EQ(messages[0],
            "0:0 the strings that move take 10 bytes, and 10 were free; even --pack does not "
            "fit them");
  EXPECT_EQ(FailingInsert(table, script, {}, data).size(), 3u) << "no free space at all";
}

TEST(DumpInsert, FreeSpaceMustHoldNoStringThatStays) {
  const TranslationTable table = Lines(kTable);
  std::vector<uint8_t> data = PointedData();
  const std::string script = Dump(table, data, Pointed(kPointers));
  // Both strings lie in it.
  EXPECT_EQ(FailingInsert(table, script, Space(0x0A, 0x18), data).size(), 2u);
}

TEST(DumpInsert, DumpErrors) {
  const TranslationTable table = Lines(kTable);
  const std::vector<uint8_t> data = PointedData();
  EXPECT_THROW(Dump(table, data, Range(30)), DumpError);
  EXPECT_THROW(Dump(table, data, Range(5, 4)), DumpError);
  EXPECT_THROW(Dump(table, data, Pointed(PointerTable{.offset = 20, .count = 4})), DumpError);
  EXPECT_THROW(
      Dump(table, data, Pointed(PointerTable{.offset = 0, .count = 2, .map = {.base = 0}})),
      DumpError)
      << "pointers past the end of the file";
}

}  // namespace
}  // namespace tavro::script

namespace tavro::script {
namespace {

// A ROM as each console maps it: strings "HI" and "YO" in one bank, pointed
// at through the console's addresses; a longer translation moves to free
// space in the same bank and its pointer is written through the mapping; a
// move the pointers cannot reach (another bank for 2-byte pointers) is an
// error naming the pointer, and nothing is written.
TEST(DumpInsert, ThroughEachConsolesMapping) {
  using Kind = PointerMap::Kind;
  const TranslationTable table = Lines(kTable);
  struct Case {
    const char* name;
    PointerTable pointers;  // offset: in the ROM, without the header
    int64_t rom_size;
    int64_t header;
    int64_t strings;  // where "HI" and "YO" lie in the ROM
    int64_t room;     // free space in reach
    int64_t far;      // free space out of reach, -1 for none
    // The pointers' bytes for a ROM offset.
    std::vector<uint8_t> (*value)(int64_t);
  };
  const Case cases[] = {
      {"lorom, 3-byte, copier header",
       {.offset = 0x8000, .count = 2, .size = 3, .map = {.kind = Kind::kLoRom}},
       0x40000,
       512,
       0x10000,
       0x18000,
       -1,
       [](int64_t at) {
         const int64_t value = 0x800000 | (at / 0x8000) << 16 | (0x8000 + at % 0x8000);
         return std::vector<uint8_t>{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
       }},
      {"lorom, 2-byte",
       {.offset = 0x8000, .count = 2, .size = 2, .map = {.kind = Kind::kLoRom}},
       0x40000,
       0,
       0x8100,
       0xF000,
       0x18000,
       [](int64_t at) {
         const int64_t value = 0x8000 + at % 0x8000;
         return std::vector<uint8_t>{uint8_t(value), uint8_t(value >> 8)};
       }},
      {"hirom, 2-byte",
       {.offset = 0x10000, .count = 2, .size = 2, .map = {.kind = Kind::kHiRom}},
       0x40000,
       0,
       0x18000,
       0x1F000,
       0x28000,
       [](int64_t at) {
         return std::vector<uint8_t>{uint8_t(at), uint8_t(at >> 8)};
       }},
      {"gb, big-endian",
       {.offset = 0x8000,
        .count = 2,
        .size = 2,
        .big_endian = true,
        .map = {.kind = Kind::kGameBoy}},
       0x20000,
       0,
       0x9000,
       0xB000,
       0xC000,
       [](int64_t at) {
         const int64_t value = 0x4000 + at % 0x4000;
         return std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(static_cast<size_t>(c.header + c.rom_size), 0xEE);
    const auto put = [&](int64_t at, std::span<const uint8_t> bytes) {
      std::ranges::copy(bytes, data.begin() + static_cast<std::ptrdiff_t>(c.header + at));
    };
    put(c.strings, BytesOf(std::string("HI\0YO\0", 6)));
    put(c.pointers.offset, c.value(c.strings));
    put(c.pointers.offset + c.pointers.size, c.value(c.strings + 3));
    PointerTable pointers = c.pointers;
    pointers.offset += c.header;
    const std::string script = Dump(table, data, Pointed(pointers));
    ASSERT_NE(script.find("> HI\n"), std::string::npos) << script;
    ASSERT_NE(script.find("> YO\n"), std::string::npos) << script;
    std::string edited = script;
    edited.replace(edited.find("> HI\n"), 5, "> HI HI HI\n");

    const int64_t far = c.header + c.far;
    if (c.far >= 0) {
      std::vector<uint8_t> copy = data;
      const std::vector<std::string> errors =
          FailingInsert(table, edited, Space(far, far + 0x100), copy);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("pointer 0: it would lie in bank"), std::string::npos) << errors[0];
    }
    const int64_t room = c.header + c.room;
    ASSERT_TRUE(InsertScript(table, Parse(edited), Space(room, room + 0x100), data).empty());
    const std::vector<uint8_t> moved = c.value(c.room);
    EXPECT_TRUE(std::ranges::equal(
        std::span(data).subspan(static_cast<size_t>(pointers.offset), moved.size()), moved));
    const std::string again = Dump(table, data, Pointed(pointers));
    EXPECT_NE(again.find("> HI HI HI\n"), std::string::npos) << again;
    EXPECT_NE(again.find("> YO\n"), std::string::npos) << again;
  }
}

}  // namespace
}  // namespace tavro::script

namespace tavro::script {
namespace {

// Two pointer tables, numbered on from one to the next: a string both point
// at is one string, and a move rewrites the pointers of both.
TEST(DumpInsert, SeveralPointerTables) {
  const TranslationTable table = Lines(kTable);
  // Table A at 0 (two 2-byte pointers), table B at 4 (one 3-byte pointer),
  // strings at 0x10 and 0x14, free space from 0x20.
  std::vector<uint8_t> data =
      BytesOf(std::string("\x10\x00\x14\x00\x14\x00\x00\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE"
                          "HI\0\xEEYO\0\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE",
                          32) +
              std::string(16, '\xEE'));
  DumpOptions options;
  options.pointers.tables = {PointerTable{.offset = 0, .count = 2},
                             PointerTable{.offset = 4, .count = 1, .size = 3}};
  const std::string script = Dump(table, data, options);
  EXPECT_NE(script.find("@@ pointers 0x0,2,2,le,0x0\n@@ pointers 0x4,1,3,le,0x0\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("@@ 0x00000014 3 end 00 pointer 1 at 0x00000002 pointer 2 at "
                        "0x00000004\n"),
            std::string::npos)
      << script;
  std::string edited = script;
  edited.replace(edited.find("> YO\n"), 5, "> YOYOYO\n");
  ASSERT_TRUE(InsertScript(table, Parse(edited), Space(0x20, 0x30), data).empty());
  EXPECT_EQ(data[2], 0x20);
  EXPECT_EQ(data[4], 0x20);
  EXPECT_EQ(data[5], 0x00);
  EXPECT_NE(Dump(table, data, options).find("> YOYOYO\n"), std::string::npos);
}

}  // namespace
}  // namespace tavro::script

namespace tavro::script {
namespace {

// Strings that a length before them counts, no end after: dump reads that
// many bytes; insert writes a new length with the text, in place when it
// fits and moved with its pointer when not.
TEST(DumpInsert, LengthPrefixedStrings) {
  const TranslationTable table = Lines(kTable);
  // Pointers at 0 to 0x08 and 0x0C; "HI" and "YO" each after a length byte;
  // free space from 0x10.
  std::vector<uint8_t> data =
      BytesOf(std::string("\x08\x00\x0C\x00\xEE\xEE\xEE\xEE\x02HI\xEE\x03YOY\xEE\xEE\xEE\xEE", 20) +
              std::string(12, '\xEE'));
  PointerTable pointers{.offset = 0, .count = 2};
  pointers.length_prefix = 1;
  const std::string script = Dump(table, data, Pointed(pointers));
  EXPECT_NE(script.find("@@ pointers 0x0,2,2,le,0x0,length=1\n"), std::string::npos) << script;
  EXPECT_NE(script.find("@@ 0x00000009 2 pointer 0 at 0x00000000\n# HI\n> HI\n"), std::string::npos)
      << script;
  std::string edited = script;
  edited.replace(edited.find("> HI\n"), 5, "> HIHIHI\n");
  edited.replace(edited.find("> YOY\n"), 6, "> Y\n");
  ASSERT_TRUE(InsertScript(table, Parse(edited), Space(0x14, 0x20), data).empty());
  EXPECT_EQ(data[0], 0x14) << "the moved string's pointer, at its length";
  EXPECT_EQ(data[0x14], 6);
  EXPECT_EQ(std::string(data.begin() + 0x15, data.begin() + 0x1B), "HIHIHI");
  EXPECT_EQ(data[0x0C], 1) << "the shorter string's new length";
  EXPECT_EQ(data[0x0D], 'Y');
  const std::string again = Dump(table, data, Pointed(pointers));
  EXPECT_NE(again.find("> HIHIHI\n"), std::string::npos) << again;
  EXPECT_NE(again.find("@@ 0x0000000D 1 pointer 1 at 0x00000002\n"), std::string::npos) << again;

  std::string too_long = script;
  too_long.replace(too_long.find("> HI\n"), 5, "> " + std::string(300, 'H') + "\n");
  const std::vector<std::string> errors = FailingInsert(table, too_long, Space(0x14, 0x20), data);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("a 1-byte length holds 255 at most"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace tavro::script
