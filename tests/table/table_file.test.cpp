#include "table/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/error_code.h"
#include "support/source_file.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "view/pair_text.h"

namespace tavro::table {
namespace {

using namespace std::string_literals;
using base::ErrorCode;
using base::RuntimeError;
using testing::ErrorCodeOf;

// Hands out its bytes one at a time, so that every character of a case meets
// the edge of a block.
class OneByteSource : public ByteSource {
 public:
  explicit OneByteSource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(char* buffer, size_t size) override {
    if (bytes_.empty() || size == 0) {
      return 0;
    }
    buffer[0] = bytes_.front();
    bytes_.remove_prefix(1);
    return 1;
  }

 private:
  std::string_view bytes_;
};

// Repeats a pattern for ever and counts what it was asked for.
class EndlessSource : public ByteSource {
 public:
  explicit EndlessSource(std::string pattern) : pattern_(std::move(pattern)) {}
  size_t Read(char* buffer, size_t size) override {
    ++reads;
    for (size_t i = 0; i < size; ++i) {
      buffer[i] = pattern_[(handed_out + i) % pattern_.size()];
    }
    handed_out += size;
    return size;
  }
  int reads = 0;
  size_t handed_out = 0;

 private:
  std::string pattern_;
};

std::string Lines(int count, const std::string& line_end) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    text += "e" + std::to_string(k) + line_end;
  }
  return text;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Reads fields while there are any; `error` is what ends the reading.
struct Fields {
  std::vector<std::string> values;
  ErrorCode error;
};

Fields ReadAll(ByteSource& source) {
  FieldReader reader(source);
  Fields fields;
  try {
    for (;;) {
      fields.values.push_back(reader.Next());
    }
  } catch (const RuntimeError& error) {
    fields.error = error.code();
  }
  return fields;
}

struct FieldCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> fields;
  ErrorCode error = ErrorCode::kInputPastEndOfFile;
};

TEST(TableFile, FieldRules) {
  const std::string a32767(32767, 'a');
  const FieldCase cases[] = {
      {"comma between fields", "ka,ki\r\n", {"ka", "ki"}},
      {"comma at the line end", "ka,\r\n", {"ka", ""}},
      {"comma at the end of data", "ka,", {"ka"}},
      {"several fields on lines", "a,b,c\r\nd\r\n", {"a", "b", "c", "d"}},
      {"empty line", "\r\n", {""}},
      {"blanks only", "   \r\n", {""}},
      {"blanks around", "   ka   \r\n", {"ka"}},
      {"blanks inside kept", "a b\r\n", {"a b"}},
      {"tabs around", "\tka\t\r\n", {"ka\t"}},
      {"trailing tab then blank", "ka\t \r\n", {"ka\t"}},
      {"no line end at the end", "ka", {"ka"}},
      {"empty data", "", {}},
      {"blanks then end of data", "   ", {}},
      {"quoted comma", "\"a,b\"\r\n", {"a,b"}},
      {"quoted blanks", "\"  \"\r\n", {"  "}},
      {"quoted nothing", "\"\"\r\n", {""}},
      {"quoted line ends and tabs", "\"a\r\n\tb\nc\"\r\n", {"a\r\n\tb\nc"}},
      {"blanks before the quote", "  \"ka\"\r\n", {"ka"}},
      {"text after the closing quote", "\"ka\"xy,", {"ka", "xy"}},
      {"blanks after the closing quote", "\"ka\"   ,ki\r\n", {"ka", "ki"}},
      {"CR alone after the closing quote", "\"ka\"\rki\r\n", {"ka", "ki"}},
      {"LF after the closing quote", "\"ka\"\nki\r\n", {"ka", "ki"}},
      {"closing quote at the end of data", "\"ka\"", {"ka"}},
      {"no closing quote", "\"ka, ki\r\n", {"ka, ki\r\n"}},
      {"quote after a tab", "\t\"ab\"cd\r\n", {"ab"}},
      {"quote after a tab, unclosed", "\t\"ab \r\n", {"ab "}},
      {"quote inside a field", "a\"b\r\n", {"a\"b"}},
      {"LF-only lines join", "ka\nki\nku\n", {"kakiku"}},
      {"leading LF", "\nka\r\n", {"ka"}},
      {"CR-only lines", "ka\rki\rku\r", {"ka", "ki", "ku"}},
      {"CR then text", "ka\rki", {"ka", "ki"}},
      {"LF CR dropped", "ka\n\rki\r\n", {"kaki"}},
      {"run of LFs then CR dropped", "ka\n\n\rki\r\n", {"kaki"}},
      {"LF CR CR", "ka\n\r\rki\r\n", {"ka", "ki"}},
      {"NUL parts LF from CR", "ka\n\0\rki\r\n"s, {"ka", "ki"}},
      {"NUL dropped", "k\0a\r\n"s, {"ka"}},
      {"NUL dropped in quotes", "\"k\0a\"\r\n"s, {"ka"}},
      {"NUL alone", "\0\r\n"s, {""}},
      {"Ctrl-Z mid-line", "ka\x1a,ki\r\n", {"ka"}},
      {"Ctrl-Z in quotes", "\"ka\x1a,ki\"\r\n", {"ka"}},
      {"Ctrl-Z after a line", "ka\r\n\x1aki\r\n", {"ka"}},
      {"Ctrl-Z between CR and LF", "ka\r\x1a\n", {"ka"}},
      {"Ctrl-Z first", "\x1a", {}},
      {"bytes above 0x7F kept", "\xe3\x81\x8b,\xff\r\n", {"\xe3\x81\x8b", "\xff"}},
      {"field of 32767", a32767 + "\r\nb", {a32767, "b"}},
      {"quoted field of 32767", "\"" + a32767 + "\",b", {a32767, "b"}},
      {"32767 after dropped bytes", "  " + a32767 + "\n\0\r\n"s, {a32767}},
      {"field of 32768", a32767 + "a\r\n", {}, ErrorCode::kIllegalFunctionCall},
      {"quoted field of 32768", "\"" + a32767 + "a\"", {}, ErrorCode::kIllegalFunctionCall},
      {"trailing blanks count", a32767 + " \r\n", {}, ErrorCode::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    StringByteSource whole(c.bytes);
    OneByteSource bytewise(c.bytes);
    for (ByteSource* source : std::initializer_list<ByteSource*>{&whole, &bytewise}) {
      Fields got = ReadAll(*source);
      std::string input = c.what + ": "s + Printable(c.bytes.substr(0, 64));
      EXPECT_EQ(got.values, c.fields) << input;
      EXPECT_EQ(got.error, c.error) << input;
    }
  }
}

TEST(TableFile, ReadsTheFirst256Fields) {
  for (const std::string line_end : {"\r\n", "\r"}) {
    for (int lines : {256, 300}) {
      TranslationTable table = ParseTableText(Lines(lines, line_end));
      for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(table.Entry(static_cast<uint8_t>(b)), "e" + std::to_string(b))
            << lines << " lines ending " << Printable(line_end);
      }
    }
  }
}

TEST(TableFile, TooFewFieldsIsInputPastEndOfFile) {
  std::string ctrl_z_after_200 = Lines(200, "\r\n") + "\x1a" + Lines(56, "\r\n");
  for (const std::string& text : {Lines(255, "\r\n"), ctrl_z_after_200, Lines(256, "\n")}) {
    EXPECT_EQ(ErrorCodeOf([&] { ParseTableText(text); }), ErrorCode::kInputPastEndOfFile)
        << Printable(text.substr(0, 40));
  }
}

TEST(TableFile, StopsReadingAfterThe256thField) {
  // A file of endless commas: the 256 fields come out of the first block.
  EndlessSource commas(",");
  TranslationTable table = ParseTable(commas);
  EXPECT_EQ(table, TranslationTable());
  EXPECT_EQ(commas.reads, 1);
}

TEST(TableFile, ReadsNothingAfterACtrlZ) {
  EndlessSource source("ka\r\n\x1a");
  EXPECT_EQ(ErrorCodeOf([&] { ParseTable(source); }), ErrorCode::kInputPastEndOfFile);
  EXPECT_EQ(source.reads, 1);
}

TEST(TableFile, EndlessJunkEndsAtTheFieldLimit) {
  EndlessSource junk("x");
  EXPECT_EQ(ErrorCodeOf([&] { ParseTable(junk); }), ErrorCode::kIllegalFunctionCall);
  EXPECT_LE(junk.handed_out, FieldReader::kBlockSize);
}

TEST(TableFile, LongFieldsAcrossBlocks) {
  // 256 fields of the greatest length, so that many straddle a block edge.
  std::string text;
  for (int b = 0; b < 256; ++b) {
    std::string body(TranslationTable::kMaxEntryLength, static_cast<char>('A' + b % 26));
    text += b % 2 ? "\"" + body + "\"\r\n" : body + ",";
  }
  TranslationTable table = ParseTableText(text);
  for (int b = 0; b < 256; ++b) {
    const std::string& entry = table.Entry(static_cast<uint8_t>(b));
    ASSERT_EQ(entry.size(), TranslationTable::kMaxEntryLength) << b;
    ASSERT_EQ(entry.find_first_not_of(static_cast<char>('A' + b % 26)), std::string::npos) << b;
  }
}

class TableFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.made()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return Path(name);
  }
  std::string Path(const std::string& name) const { return folder_ / name; }

  testing::TempFolder folder_;
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(TableFileOnDisk, LoadsAFile) {
  std::string text = Lines(256, "\r\n");
  EXPECT_EQ(LoadTableFile(Write("good.tbl", text)), ParseTableText(text));
}

TEST_F(TableFileOnDisk, LoadErrors) {
  std::filesystem::create_directory(dir_ / "folder");
  struct {
    std::string path;
    ErrorCode error;
  } cases[] = {
      {"", ErrorCode::kBadFileNameOrNumber},
      {Path("missing.tbl"), ErrorCode::kFileNotFound},
      {Path("folder"), ErrorCode::kPathFileAccessError},
      {Write("short.tbl", Lines(10, "\r\n")), ErrorCode::kInputPastEndOfFile},
      {Write("long.tbl", std::string(40000, 'x')), ErrorCode::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { LoadTableFile(c.path); }), c.error) << c.path;
  }
}

// Root reads any file: the load is tried as a user who may not.
TEST_F(TableFileOnDisk, UnreadableFileIsPermissionDenied) {
  std::string path = Write("locked.tbl", Lines(256, "\r\n"));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the folder itself open to all
  if (!tavro::testing::AsUnprivileged([&] { return ::access(dir_.c_str(), X_OK) == 0; })) {
    GTEST_SKIP() << "the user who may not read the file cannot reach " << dir_ << " at all";
  }
  EXPECT_TRUE(tavro::testing::AsUnprivileged(
      [&] { return ErrorCodeOf([&] { LoadTableFile(path); }) == ErrorCode::kPermissionDenied; }));
  // The same file readable again loads.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(
      tavro::testing::AsUnprivileged([&] { return LoadTableFile(path).Entry(0).size() > 0; }));
}

TEST_F(TableFileOnDisk, StartupTable) {
  std::string text = Lines(256, "\r\n");
  std::filesystem::create_directory(dir_ / "folder");
  struct {
    std::string path;
    TranslationTable table;
    std::optional<std::string> problem;
  } cases[] = {
      {Path("missing.tbl"), TranslationTable::BuiltIn(), std::nullopt},
      // Only a missing file is quiet, not a missing folder.
      {Path("nowhere/ASCII.TBL"), TranslationTable::BuiltIn(),
       "Path not found\r" + Path("nowhere/ASCII.TBL")},
      {Write("good.tbl", text), ParseTableText(text), std::nullopt},
      {Write("short.tbl", "ka\r\n"), TranslationTable::BuiltIn(),
       "Input past end of file: 1 field where a 256-field table has 256, and as a line table "
       "line 1 \"ka\" is not KEY=text with KEY in hexadecimal\r" +
           Path("short.tbl")},
      {Path("folder"), TranslationTable::BuiltIn(),
       Path("folder") + " is a directory, not a regular file\r" + Path("folder")},
  };
  for (const auto& c : cases) {
    std::optional<std::string> problem = "left over from before";
    EXPECT_EQ(LoadStartupTable(c.path, &problem), c.table) << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
  }
}

// The shipped tables are in the plain form: 256 lines, each ending CR LF.
void ExpectPlainForm(const std::string& text) {
  size_t line_ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      ++line_ends;
    }
  }
  EXPECT_EQ(line_ends, 256u);
  EXPECT_TRUE(text.ends_with("\r\n"));
}

TEST(ShippedTables, AsciiTableHoldsThePrintableCharacters) {
  std::string text = testing::SourceFile("tables/ASCII.TBL");
  ExpectPlainForm(text);
  TranslationTable table = ParseTableText(text);
  for (int b = 0; b < 256; ++b) {
    // No field of the format can give a lone double quote, so 0x22 is empty.
    bool shown = b >= 0x20 && b <= 0x7E && b != '"';
    EXPECT_EQ(table.Entry(static_cast<uint8_t>(b)),
              shown ? std::string(1, static_cast<char>(b)) : "")
        << "entry " << b;
  }
}

TEST(ShippedTables, KanaTable) {
  std::string text = testing::SourceFile("tables/kana.tbl");
  ExpectPlainForm(text);
  TranslationTable table = ParseTableText(text);
  EXPECT_EQ(table.Entry(0x00), "");
  EXPECT_EQ(table.Entry(0x0A), "");
  EXPECT_EQ(table.Entry(' '), " ");
  EXPECT_EQ(table.Entry(','), ",");
  EXPECT_EQ(table.Entry('A'), "A");
  EXPECT_EQ(table.Entry(0x80), "a");
  EXPECT_EQ(table.Entry(0x89), "ki");
  EXPECT_EQ(table.Entry(0xCD), "n");
  EXPECT_EQ(table.Entry(0xF4), "po");
  EXPECT_EQ(table.Entry(0xF8), "<small ya>");
  EXPECT_EQ(table.Entry(0xFA), "<small yu>");
  EXPECT_EQ(table.Entry(0xFC), "<small yo>");
  EXPECT_EQ(table.Entry(0xFD), "<small tsu>");
}

TEST(ShippedTables, DemoDataShowsEverySmallKanaJoined) {
  TranslationTable table = ParseTableText(testing::SourceFile("tables/kana.tbl"));
  std::string data = testing::SourceFile("tables/demo.dat");
  ASSERT_EQ(data.size() % 192, 0u);
  ASSERT_GE(data.size(), 4u * 192);
  for (uint8_t placeholder : {0xF8, 0xFA, 0xFC, 0xFD}) {
    EXPECT_NE(data.find(static_cast<char>(placeholder)), std::string::npos)
        << table.Entry(placeholder);
  }
  // Pairs never span rows, and rows and pages are even, so every pair starts
  // at an even offset.
  std::string shown;
  for (size_t i = 0; i < data.size(); i += 2) {
    shown += view::PairText(view::ByteText(table, static_cast<uint8_t>(data[i])),
                            view::ByteText(table, static_cast<uint8_t>(data[i + 1])));
  }
  EXPECT_EQ(shown.find("<small"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tavro::table
