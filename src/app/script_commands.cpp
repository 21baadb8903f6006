/*
 * Turns a file's text into a script and puts an edited script back. Dump checks its options,
 * decodes the file through a table and writes the script as it comes, or gathers it whole to make
 * a sheet or an Atlas script of it. Insert looks at the head of its script to tell which of three
 * kinds it is: an Atlas script takes a path of its own, a sheet is first turned into a script, and
 * a script is read where it lies. The insert's changes either stream into a new file or are
 * gathered first, and nothing is committed until the script and both files' reads have been
 * checked. Usage and file errors leave by exception, while errors in a script are listed and give
 * exit code 1.
 */
#include "app/script_commands.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "app/installed_tables.h"
#include "base/error.h"
#include "base/file.h"
#include "base/read_data.h"
#include "base/text.h"
#include "files/journal.h"
#include "files/output.h"
#include "files/write_changes.h"
#include "script/atlas.h"
#include "script/checksum.h"
#include "script/dump.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "script/sheet.h"
#include "table/table_file.h"

namespace tavro::app {

namespace {

constexpr Usage kDumpUsage = {
    "FILE",
    "Writes the text of FILE, decoded through the table, as a script to edit.\n"
    "A FILE of - is standard input.\n"};

constexpr Usage kInsertUsage = {
    "SCRIPT FILE",
    "Writes the edited strings of SCRIPT back into FILE, all of them or none.\n"
    "SCRIPT is a script as dump writes it, an Atlas script, or a csv or tsv sheet\n"
    "(each string's translation where it is filled, else its text); a SCRIPT of -\n"
    "is standard input.\n"};

// The defaults these texts name are not set by this table. Dump and the option structs it fills
// hold them, such as the "-" that Dump puts in for a missing --output, so a change of one needs a
// change of the other.
constexpr OptionForm kDumpOptions[] = {
    {"table", 't', true, "a table file", "TABLE",
     "the table (default ASCII.TBL here, else the built-in one)"},
    {"from", 0, true, "a value", "OFFSET",
     "the first byte of the range (decimal, 0x or $ hexadecimal)"},
    {"to", 0, true, "a value", "OFFSET",
     "the end of the range, not included (default the file's end)"},
    {"end", 0, true, "a value", "XX", "the byte XX (hexadecimal) ends a string; repeatable"},
    {"pointers", 0, true, "a value", "P",
     "the strings the pointer table P points at: its offset,\n"
     "pointer count, size (2, 3, 4), le or be, and the map:\n"
     "a base added to a pointer to give a file offset, table\n"
     "(counted from the table), lorom, hirom or gb (SNES and\n"
     "Game Boy addresses; :BANK for 2-byte pointers into\n"
     "another bank than the table's; 3-byte gb: bank, then\n"
     "address) or self (from the pointer); then stride=N\n"
     "(a pointer every N bytes) or split (low bytes, then\n"
     "high, then bank bytes); repeatable"},
    {"header", 0, true, "a value", "N",
     "the bytes before the ROM (default 512 for a SNES file\n"
     "whose size is 512 over a multiple of 32 KiB, else 0)"},
    {"length", 0, true, "a value", "N",
     "the pointers name a length of N bytes (1 or 2, little\n"
     "endian) before each string's text, not an end code after"},
    {"fixed", 0, true, "a number of bytes", "LENGTH",
     "the strings are slots of LENGTH bytes, one after another\n"
     "in the range (or where the pointers point): a text ends\n"
     "at an end code, the first pad byte or the slot's end"},
    {"pad", 0, true, "a value", "XX", "the byte that fills the rest of a slot (default 00)"},
    {"format", 0, true, "a value", "F",
     "tavro (the script to edit, the default), atlas (an Atlas\n"
     "script), csv or tsv (a sheet: offset, length, end,\n"
     "pointers, text, translation)"},
    {"bom", 0, false, {}, {}, "begin a csv or tsv sheet with a UTF-8 byte order mark"},
    {"output", 'o', true, "a value", "SCRIPT",
     "write the script to SCRIPT (- for standard output, the\ndefault)"},
    {"help", 'h', false, {}, {}, "show this text"},
};

// Insert also walks this table when it is given an Atlas script, and refuses each option but table
// and quiet. An option added here is therefore refused with Atlas scripts unless that loop is told
// of it.
constexpr OptionForm kInsertOptions[] = {
    {"table", 't', true, "a table file", "TABLE",
     "the table (default ASCII.TBL here, else the built-in one)"},
    {"pad", 0, true, "a value", "XX",
     "fills the rest of a shorter string (default the table's\nsingle-blank entry, else 00)"},
    {"space", 0, true, "a value", "FROM-TO",
     "free bytes FROM up to TO (not included) where longer\n"
     "strings of a script with pointers may move; repeatable"},
    {"blank", 0, true, "a value", "XX",
     "fills what a moved string leaves of its old place\n(default: left as it was)"},
    {"encode-all",
     0,
     false,
     {},
     {},
     "encodes every string again, also those whose text is as\n"
     "dumped, which otherwise keep their bytes"},
    {"pack",
     0,
     false,
     {},
     {},
     "writes the strings with pointers one after another over\n"
     "the places the dumped strings held, then the free space"},
    {"keep-checksum",
     0,
     false,
     {},
     {},
     "leaves a SNES or Game Boy header's checksums as they\n"
     "are (by default those right before are kept right)"},
    {"width", 0, true, "a width", "N",
     "refuses a changed string with a line wider than N (lines\n"
     "end at the table's line breaks and the string's end)"},
    {"lines", 0, true, "a number of lines", "N",
     "refuses a changed string with a box of more than N lines"},
    {"box", 0, true, "a value", "XX", "the code XX starts a new box"},
    {"widths", 0, true, "a file", "FILE",
     "the width of each character: lines TEXT=N (pixels, then\n"
     "--width counts pixels), ?=N for any other"},
    {"wrap",
     0,
     false,
     {},
     {},
     "breaks a line too wide at its last blank before the width\n"
     "(a new box with --box once --lines are full)"},
    {"check",
     0,
     false,
     {},
     {},
     "does every check and writes nothing; with --wrap, prints\n"
     "each string that wrapping changes"},
    {"quiet", 'q', false, {}, {}, "no summary of what was written on standard error"},
    {"help", 'h', false, {}, {}, "show this text"},
};

int64_t OffsetValue(std::string_view option, const std::string& text) {
  return NumberValue(option, text, "an offset", kLargestOffset);
}

// Nothing is returned for atlas as well as for tavro and no option at all, since none of them is a
// sheet; Dump tells atlas apart by comparing the option's text itself. An unknown format is
// refused here, so Dump must call this before it relies on that comparison.
std::optional<script::SheetFormat> SheetFormatValue(const std::optional<std::string>& text) {
  if (!text || *text == "tavro" || *text == "atlas") {
    return std::nullopt;
  }
  if (*text == "csv") {
    return script::SheetFormat::kCsv;
  }
  if (*text == "tsv") {
    return script::SheetFormat::kTsv;
  }
  throw UsageError("--format takes tavro, atlas, csv or tsv, not '" + Shown(*text) + "'");
}

// The Atlas script of a dump's script, or a usage error saying what Atlas
// cannot express.
std::string AtlasText(const std::string& script_text,
                      const LoadedTable& table,
                      const std::string& file,
                      SearchedFile& data) {
  // The built-in table has no file that the Atlas script could name, so this is refused before the
  // script is parsed.
  if (table.built_in) {
    throw UsageError("an Atlas script loads its table from a file: name it with -t");
  }
  std::vector<script::ScriptError> errors;
  const script::Script script = script::ParseScript(script_text, errors);
  const search::Reader reader = data.reader();
  // Gives the pointer value the file holds now. The index runs over all the pointer tables
  // together; Locate turns it into one table and a place within it, and as many bytes as that
  // table's pointers are wide are read and decoded.
  auto stored = [&](int64_t index) {
    const auto [pointers, k] = script.pointers.Locate(index);
    std::vector<uint8_t> bytes(static_cast<size_t>(pointers->size));
    reader.read(pointers->PointerOffset(k), bytes);
    return script::ReadPointer(*pointers, bytes);
  };
  std::string why;
  const std::optional<std::string> text =
      script::AtlasOfScript(script, table.table, table.name, data.size(), stored, &why);
  if (!text) {
    throw FileError(ShownInput(file) + ": no Atlas script: " + Shown(why));
  }
  // The script is run once here, so that what it would write is known to be
  // the file's own bytes, whatever the table's spellings.
  std::vector<script::ScriptError> run_errors;
  // Whatever table name the script gives, the trial run gets the table already loaded, so no table
  // file is read a second time.
  auto same_table = [&table](const std::string&) { return table.table; };
  const std::vector<script::AtlasWrite> writes =
      script::RunAtlasScript(*text, data.size(), same_table, &table.table, run_errors);
  std::vector<uint8_t> held;
  for (const script::AtlasWrite& w : writes) {
    // The buffer is cut to what the file could give, so a write past the end differs in length and
    // is refused: 4 bytes to write where 2 are left compare as 4 against 2.
    held.resize(w.bytes.size());
    held.resize(reader.read(w.offset, held));
    if (held != w.bytes) {
      throw FileError(ShownInput(file) + ": no Atlas script: it would write other bytes at " +
                      script::OffsetText(w.offset) + " than the file holds");
    }
  }
  // This comes after the comparison, so when the run has both a wrong write and an error, the
  // wrong write is the one told.
  if (!run_errors.empty()) {
    throw FileError(ShownInput(file) + ": no Atlas script: line " +
                    std::to_string(run_errors[0].line) + " " + Shown(run_errors[0].message));
  }
  return *text;
}

// Reads a script that has to be parsed in one piece. The string is cut to the bytes that came, and
// CheckReads then keeps a failed read from passing for a shorter script.
std::string WholeFile(SearchedFile& file) {
  const search::Reader reader = file.reader();
  std::string bytes(static_cast<size_t>(file.size()), '\0');
  bytes.resize(reader.read(0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}));
  file.CheckReads();
  return bytes;
}

// The first part of a script, enough to tell which kind it is.
std::string ScriptHead(SearchedFile& file) {
  // At most 64 KiB are read, or the whole file where it is smaller. The kind of script is decided
  // from this part alone, so a NUL byte further on is not noticed by LooksLikeAScript.
  const search::Reader reader = file.reader();
  std::string head(static_cast<size_t>(std::min<int64_t>(file.size(), 64 * 1024)), '\0');
  head.resize(reader.read(0, {reinterpret_cast<uint8_t*>(head.data()), head.size()}));
  return head;
}

// Whether the file could be a script at all: no NUL byte in its first part,
// and its first line that is not blank a comment, a header or a text line.
// Anything else (a ROM given where the script goes) is told in one line.
bool LooksLikeAScript(std::string_view head) {
  if (head.find('\0') != std::string_view::npos) {
    return false;
  }
  // A UTF-8 byte order mark is stepped over; left in place, it would hide the '#', "@@" or '>'
  // that the first line is tested for.
  if (head.starts_with("\xEF\xBB\xBF")) {
    head.remove_prefix(3);
  }
  size_t pos = 0;
  while (pos < head.size()) {
    // For a last line without a newline, find gives npos and min turns that into the end of the
    // head; `pos` then lands one past the size and the loop stops.
    const size_t end = std::min(head.find('\n', pos), head.size());
    const std::string_view line = base::Trimmed(head.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty()) {
      return line.starts_with('#') || line.starts_with("@@") || line.starts_with('>');
    }
  }
  // An empty head, or one of blank lines only, passes: there is nothing in it that speaks against
  // a script.
  return true;
}

// One failure of a script, at its line (0: none) and column (0: none).
struct Told {
  int64_t line = 0;
  int64_t column = 0;
  std::string message;
};

// The failures of a script on standard error, the first 20 of them and how
// many more, then that nothing was written; the exit code.
int TellNothingWritten(const std::string& script_name,
                       const std::string& file,
                       std::span<const Told> failures) {
  constexpr size_t kShown = 20;
  // The count is held to the size because first() must not be asked for more than the span has.
  // With 23 failures, 20 are listed, then "and 3 more", then the closing line that gives all 23.
  for (const Told& t : failures.first(std::min(failures.size(), kShown))) {
    std::string where = Shown(script_name);
    if (t.line > 0) {
      where += ":" + std::to_string(t.line);
    }
    if (t.column > 0) {
      where += ":" + std::to_string(t.column);
    }
    std::fprintf(stderr, "tavro insert: %s: %s\n", where.c_str(), Shown(t.message).c_str());
  }
  if (failures.size() > kShown) {
    std::fprintf(stderr, "tavro insert: %s: and %zu more\n", Shown(script_name).c_str(),
                 failures.size() - kShown);
  }
  std::fprintf(stderr, "tavro insert: nothing written to %s: %zu %s\n", Shown(file).c_str(),
               failures.size(), failures.size() == 1 ? "error" : "errors");
  // A script with errors ends with 1; this is returned and not thrown, so callers pass it on as
  // their own exit code.
  return 1;
}

// For errors that know their line but no column: column 0 leaves that part out of the "name:line"
// shown. Atlas scripts and sheets come this way, while Insert fills in Told itself for the errors
// that have columns.
int TellNothingWritten(const std::string& script_name,
                       const std::string& file,
                       std::span<const script::ScriptError> errors) {
  std::vector<Told> failures;
  failures.reserve(errors.size());
  for (const script::ScriptError& e : errors) {
    failures.push_back({.line = e.line, .column = 0, .message = e.message});
  }
  return TellNothingWritten(script_name, file, failures);
}

// Runs an Atlas script onto FILE, all of it or nothing; the exit code.
int InsertAtlas(const std::string& script_name,
                SearchedFile& script_file,
                const std::string& file,
                const LoadedTable& table) {
  const std::string bytes = WholeFile(script_file);
  // This must come before the file is opened, so that the size and the bytes used below are those
  // the file has once recovery is done.
  RecoverInterrupted("insert", file);
  SearchedFile data(file);
  // The folder keeps its last slash so that a name can be put right behind it: "text/en/main.txt"
  // gives "text/en/", and a script name without a slash gives an empty folder.
  const std::string folder = script_name.find('/') == std::string::npos
                                 ? std::string()
                                 : script_name.substr(0, script_name.rfind('/') + 1);
  // A table #ADDTBL names is looked for here, then beside the script.
  auto load = [&folder](const std::string& name) {
    // The folder is tried only for a relative name that does not exist as given. With the script
    // "text/main.txt" and no "big.tbl" here, "big.tbl" is loaded as "text/big.tbl"; "/big.tbl" is
    // left as it is.
    return table::LoadTableFile(base::NameExists(name) || folder.empty() || name.starts_with('/')
                                    ? TablePath(name)
                                    : folder + name);
  };
  std::vector<script::ScriptError> errors;
  const std::vector<script::AtlasWrite> writes =
      script::RunAtlasScript(bytes, data.size(), load, &table.table, errors);
  // The whole script has been run by now and the file is still untouched, so one error is enough
  // to keep every write back.
  if (!errors.empty()) {
    return TellNothingWritten(script_name, file, errors);
  }
  std::vector<files::Change> changes;
  changes.reserve(writes.size());
  for (const script::AtlasWrite& w : writes) {
    // `writes` holds the bytes of each change and must stay alive and unchanged until WriteChanges
    // has returned.
    changes.push_back({.offset = w.offset, .bytes = w.bytes});
  }
  const search::Reader reader = data.reader();
  const files::FileBytes old(reader.read, data.size());
  files::WriteChanges(file, old, changes);
  data.CheckReads();
  return 0;
}

// A script given as a sheet, turned into the script it stands for, so that
// insert reads either alike; its errors are told by the sheet's lines.
struct SheetInput {
  bool sheet = false;
  script::SheetScript script;
  std::vector<script::ScriptError> errors;
};

// The `sheet` flag, not the text, says whether it was one: a sheet with errors comes back with the
// flag set and `errors` filled, and the caller must look at those before it uses the script. The
// whole file is read only once the head has shown a sheet.
SheetInput ReadSheetIfOne(SearchedFile& file, std::string_view head) {
  SheetInput input;
  const std::optional<script::SheetFormat> format = script::SheetFormatOf(head);
  if (!format) {
    return input;
  }
  const std::string bytes = WholeFile(file);
  input.sheet = true;
  input.script = script::ScriptOfSheet(bytes, *format, input.errors);
  return input;
}

// The options are checked against each other before a file is opened or an output made, so a usage
// error among them leaves nothing behind. The script is then decoded piece by piece through a
// callback, and the output is committed last.
int Dump(const CommandLine& line) {
  if (line.operands.size() != 1) {
    throw UsageError(line.operands.empty() ? "a FILE is needed" : "one FILE, not more");
  }
  const std::string& file = line.operands[0];
  script::DumpOptions options;
  if (const auto from = line.Value("from")) {
    options.from = OffsetValue("--from", *from);
  }
  if (const auto to = line.Value("to")) {
    options.to = OffsetValue("--to", *to);
  }
  for (const std::string& end : line.Values("end")) {
    options.end_bytes.push_back(ByteValue("--end", end));
  }
  // Kept apart from the tables because one --header holds for each --pointers, wherever it stands
  // on the command line. Left empty, it does not replace what the parsed table has.
  std::optional<int64_t> header;
  if (const auto given = line.Value("header")) {
    header = NumberValue("--header", *given, "a number of bytes", kLargestHeader);
    if (!line.Has("pointers")) {
      throw UsageError("--header goes with --pointers");
    }
  }
  int length_prefix = 0;
  if (const auto given = line.Value("length")) {
    if (*given != "1" && *given != "2") {
      throw UsageError("--length takes 1 or 2, not '" + Shown(*given) + "'");
    }
    if (!line.Has("pointers")) {
      throw UsageError("--length goes with --pointers");
    }
    // The text is "1" or "2" by now, so its one digit is the number: '2' - '0' is 2.
    length_prefix = (*given)[0] - '0';
  }
  for (const std::string& text : line.Values("pointers")) {
    std::string problem;
    std::optional<script::PointerTable> table = script::ParsePointerTable(text, &problem);
    if (!table) {
      throw UsageError("--pointers " + Shown(text) + ": " + problem);
    }
    if (header) {
      table->header = header;
    }
    if (length_prefix > 0) {
      table->length_prefix = length_prefix;
    }
    // The ends are not included, so tables may touch: one over 0x100 to 0x180 goes with one that
    // starts at 0x180, but not with one that starts at 0x17E. Each new table is compared with
    // those accepted before it, which covers every pair.
    for (const script::PointerTable& other : options.pointers.tables) {
      if (table->offset < other.end() && other.offset < table->end()) {
        throw UsageError("--pointers " + Shown(text) + " overlaps another pointer table");
      }
    }
    options.pointers.tables.push_back(*table);
  }
  if (!options.pointers.empty() && (line.Has("from") || line.Has("to"))) {
    throw UsageError("--from and --to do not go with --pointers");
  }
  if (const auto fixed = line.Value("fixed")) {
    options.fixed = NumberValue("--fixed", *fixed, "a number of bytes", kLargestHeader);
    // A `fixed` of 0 stands for no slots at all, as the --pad check below relies on, so a 0 that
    // was asked for has to be refused here.
    if (options.fixed == 0) {
      throw UsageError("--fixed takes a length of 1 byte or more");
    }
    if (length_prefix > 0) {
      throw UsageError("--fixed does not go with --length");
    }
    if (line.Has("format") && line.Value("format") != "tavro") {
      throw UsageError("--fixed goes with the tavro format only");
    }
  }
  if (const auto pad = line.Value("pad")) {
    if (options.fixed == 0) {
      throw UsageError("--pad goes with --fixed");
    }
    options.fixed_pad = ByteValue("--pad", *pad);
  }
  // This also refuses an unknown format. Nothing comes back for tavro and atlas, so --bom is
  // refused with both.
  const std::optional<script::SheetFormat> sheet = SheetFormatValue(line.Value("format"));
  if (line.Has("bom") && !sheet) {
    throw UsageError("--bom goes with --format csv or tsv");
  }
  const bool atlas = line.Value("format") == "atlas";
  const std::string output = line.Value("output").value_or("-");
  // This has to come before the output is made, since an output that is also the FILE or the table
  // would replace what is still to be read.
  RefuseOutputOverInput({{"FILE", file}, TableInput(line.Value("table"))},
                        {output == "-" ? StandardOutput() : NamedFile{"-o", output}});
  LoadedTable table = LoadTable("dump", line.Value("table"));
  // As in an insert, recovery goes before the file is opened, so that the dump reads the file's
  // final bytes.
  RecoverInterrupted("dump", file);
  SearchedFile data(file);
  options.file_name = file;
  options.table_name = table.name;

  try {
    // The script is scratch work: swapped into place unflushed.
    files::Output out(output, {.sync = false, .exchange = true});
    const search::Reader reader = data.reader();
    // A sheet is made from the whole script, which is read back to do it.
    std::string whole;
    // The script's first lines wait for its first string, so that a range or
    // a pointer table found wrong prints nothing before its error.
    std::string preamble;
    bool held = true;
    // A sheet or an Atlas script gathers every piece. Else the first piece waits in `preamble`:
    // for the pieces "head", "one" and "two", the first call writes nothing, the second writes
    // "head" and "one", and the third writes "two" alone.
    script::DumpScript(table.table, reader.read, data.size(), options, [&](std::string_view text) {
      if (sheet || atlas) {
        whole.append(text);
      } else if (held && preamble.empty()) {
        preamble = text;
      } else {
        if (held) {
          out.Write({reinterpret_cast<const uint8_t*>(preamble.data()), preamble.size()});
          held = false;
        }
        out.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      }
    });
    // A dump without a single string never let go of its first lines, so they are written here.
    // For a sheet or an Atlas script `held` is still true too, but `preamble` is empty and this
    // adds no bytes.
    if (held) {
      out.Write({reinterpret_cast<const uint8_t*>(preamble.data()), preamble.size()});
    }
    // Checked before the sheet or the Atlas script is made and before the commit, so that a dump
    // cut short by a failed read is not handed over as a whole one.
    data.CheckReads();
    if (sheet) {
      std::vector<script::ScriptError> errors;
      const std::string rows =
          script::SheetOfScript(script::ParseScript(whole, errors), *sheet, line.Has("bom"));
      out.Write({reinterpret_cast<const uint8_t*>(rows.data()), rows.size()});
    } else if (atlas) {
      const std::string text = AtlasText(whole, table, file, data);
      out.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    // Each failure above leaves by exception and so passes this by; only a complete script is
    // committed.
    out.Commit();
  } catch (const script::DumpError& e) {
    // What DumpScript finds wrong comes from the range, pointers or slots asked for, so it is told
    // as a usage error, with the file's name before it.
    throw UsageError(ShownInput(file) + ": " + e.what());
  } catch (const base::RuntimeError&) {
    data.CheckReads();  // a read that failed is what to tell, not what it cut short
    throw;
  }
  return 0;
}

script::FreeSpace SpaceValue(const std::string& text) {
  // The search starts at the second character, so a '-' at the very start is not taken for the
  // divider. "0x100-0x200" splits at position 5 into 256 and 512, and blanks around either number
  // are trimmed.
  const size_t dash = text.find('-', 1);
  std::optional<int64_t> from = dash == std::string::npos
                                    ? std::nullopt
                                    : base::ParseNumber(base::Trimmed(text.substr(0, dash)));
  std::optional<int64_t> to = dash == std::string::npos
                                  ? std::nullopt
                                  : base::ParseNumber(base::Trimmed(text.substr(dash + 1)));
  // A range must hold at least one byte: 0x100-0x100 is refused, as is one that runs backwards.
  // Whether it fits the file is checked in Insert, once the file's size is known.
  if (!from || !to || *to <= *from || *to > kLargestOffset) {
    throw UsageError("--space takes FROM-TO, two offsets with FROM below TO, not '" + Shown(text) +
                     "'");
  }
  return {.from = *from, .to = *to};
}

// "FILE: 12 strings, 3 changed, 1 moved, packed", then how much of each
// free range the strings took.
void PrintInsertSummary(const std::string& file,
                        const script::InsertSummary& summary,
                        const std::vector<std::string>& mended) {
  std::string out = "tavro insert: " + Shown(file) + ": " + std::to_string(summary.strings) +
                    (summary.strings == 1 ? " string, " : " strings, ") +
                    std::to_string(summary.changed) + " changed, " + std::to_string(summary.moved) +
                    " moved" + (summary.packed ? ", packed" : "") + "\n";
  // The free ranges and the checksums share one second line, with "; " between its parts; it is
  // left out when there is neither.
  std::string space;
  for (const script::InsertSummary::Space& range : summary.space) {
    space += space.empty() ? "tavro insert: free space " : "; ";
    // The bytes left are the range less what was used: 0x100 to 0x200 with 200 used leaves 256 -
    // 200 = 56.
    space += script::OffsetText(range.range.from) + "-" + script::OffsetText(range.range.to) +
             ": " + std::to_string(range.used) + " bytes used, " +
             std::to_string(range.range.to - range.range.from - range.used) + " left";
  }
  for (size_t k = 0; k < mended.size(); ++k) {
    // The first checksum brings the line's opening if no free range has written it, else a "; ";
    // the names after it follow with a comma.
    space +=
        (k == 0 ? (space.empty() ? "tavro insert: " : "; ") + std::string("checksums kept right: ")
                : std::string(", ")) +
        mended[k];
  }
  if (!space.empty()) {
    out += space + "\n";
  }
  // The summary goes to standard error, which leaves standard output to what --check prints.
  std::fputs(out.c_str(), stderr);
}

// Whether a checksum of the file is right now, and so to be kept right
// over the changes: mended over none, it names itself.
bool MayMendChecksums(const files::FileBytes& bytes) {
  // This is a trial run: the changes and the storage are thrown away, and only whether a name came
  // back counts.
  std::vector<files::Change> none;
  script::ChecksumBytes storage{};
  return !script::MendChecksums(bytes, none, storage).empty();
}

// The changes of an insert written into the new file as they come.
class StreamedChanges : public script::ChangeSink {
 public:
  // It keeps a reference to the optional, not to the writer in it, so it can be built while there
  // is none. Add and Restart use the writer without a test, so it may be handed to an insert only
  // when the writer is set.
  explicit StreamedChanges(std::optional<files::ChangeWriter>& writer) : writer_(writer) {}
  void Add(const files::Change& change) override {
    Writing([&] { writer_->Add(change); });
    // Counted after the write, so a change that threw is not in the count.
    ++count_;
  }
  // Drops the changes so far, in the writer and in the count alike. Were the count kept, Insert
  // could commit a new file after a restart that left no changes.
  void Restart() override {
    Writing([&] { writer_->Restart(); });
    count_ = 0;
  }
  int64_t count() const { return count_; }
  // Whether the failure was the new file's, told as a write's is.
  bool failed() const { return failed_; }

 private:
  template <typename Step>
  void Writing(Step step) {
    // The exception goes on as it was; the flag is what lets Insert tell a failed write from a
    // failed read or a table's error, which may be of the same type.
    try {
      step();
    } catch (const base::RuntimeError&) {
      failed_ = true;
      throw;
    }
  }

  std::optional<files::ChangeWriter>& writer_;
  int64_t count_ = 0;
  bool failed_ = false;
};

// Works in a fixed order: options, the kind of script, the file, the insert itself, then the
// checks on its result, and the commit last. A step that can refuse the script must stay before
// the commit, for that order is what makes it all or nothing.
int Insert(const CommandLine& line) {
  if (line.operands.size() != 2) {
    throw UsageError("a SCRIPT and a FILE are needed");
  }
  const std::string& script_name = line.operands[0];
  const std::string& file = line.operands[1];
  script::InsertOptions options;
  if (const auto pad = line.Value("pad")) {
    options.pad = ByteValue("--pad", *pad);
  }
  if (const auto blank = line.Value("blank")) {
    options.blank = ByteValue("--blank", *blank);
  }
  options.encode_all = line.Has("encode-all");
  options.pack = line.Has("pack");
  script::Layout& layout = options.layout;
  if (const auto width = line.Value("width")) {
    layout.width = NumberValue("--width", *width, "a width", kLargestHeader);
  }
  if (const auto lines = line.Value("lines")) {
    layout.lines = NumberValue("--lines", *lines, "a number of lines", kLargestHeader);
  }
  if (const auto box = line.Value("box")) {
    layout.box = ByteValue("--box", *box);
  }
  layout.wrap = line.Has("wrap");
  // A width of 0 means that none was given, so --wrap with --width 0 is refused too.
  if (layout.wrap && layout.width == 0) {
    throw UsageError("--wrap goes with --width");
  }
  if (const auto widths = line.Value("widths")) {
    if (!layout.any()) {
      throw UsageError("--widths goes with --width or --lines");
    }
    std::string problem;
    layout.widths = script::ParseTextWidths(ReadText(*widths), problem);
    if (!layout.widths) {
      throw FileError(Shown(*widths) + ": " + problem);
    }
  }
  for (const std::string& text : line.Values("space")) {
    const script::FreeSpace space = SpaceValue(text);
    // Two strings moved into the same bytes would overwrite each other.
    for (size_t k = 0; k < options.space.size(); ++k) {
      const script::FreeSpace& other = options.space[k];
      // The ends are not included here either: 0x100-0x200 and 0x200-0x300 may stand together,
      // while 0x1FF-0x300 overlaps the first.
      if (space.from < other.to && other.from < space.to) {
        // Each value adds exactly one range, so `k` finds in the option's values the text that the
        // range came from.
        throw UsageError("--space " + Shown(line.Values("space")[k]) + " and --space " +
                         Shown(text) + " overlap");
      }
    }
    options.space.push_back(space);
  }
  std::vector<NamedFile> inputs = {{"SCRIPT", script_name}, TableInput(line.Value("table"))};
  if (const auto widths = line.Value("widths")) {
    inputs.push_back({"--widths", *widths});
  }
  // FILE is the output here, so it may not also be the script, the table or the widths file, each
  // of which would be overwritten.
  RefuseOutputOverInput(inputs, {{"FILE", file}});
  LoadedTable table = LoadTable("insert", line.Value("table"));
  SearchedFile script_file(script_name);
  const std::string head = ScriptHead(script_file);
  if (script::IsAtlasScript(head)) {
    // An Atlas script says itself where each string goes: of insert's own
    // options only the table and the quiet go with it.
    for (const OptionForm& form : kInsertOptions) {
      // Found by walking the option table and not by a list, so the first one given, in the
      // table's order, is named: --pad before --wrap.
      if (form.long_name != "table" && form.long_name != "quiet" && line.Has(form.long_name)) {
        throw UsageError("--" + std::string(form.long_name) +
                         " does not go with an Atlas script, which says itself where each "
                         "string goes");
      }
    }
    return InsertAtlas(script_name, script_file, file, table);
  }
  // The sheet is looked for before the test for a plain script, since a sheet's first row need not
  // begin with '#', "@@" or '>' and would fail that test.
  const SheetInput sheet = ReadSheetIfOne(script_file, head);
  if (!sheet.sheet && !LooksLikeAScript(head)) {
    throw FileError(Shown(script_name) + " is not a script, an Atlas script or a sheet (are " +
                    "SCRIPT and FILE the right way round?)");
  }
  // A sheet with errors ends here, before FILE is recovered or opened.
  if (!sheet.errors.empty()) {
    return TellNothingWritten(script_name, file, sheet.errors);
  }
  RecoverInterrupted("insert", file);
  SearchedFile data(file, /*pipes=*/false);  // written back, which a pipe cannot be
  // This needs the file's size, so it cannot be done with the other checks of --space above.
  for (const script::FreeSpace& space : options.space) {
    if (space.to > data.size()) {
      throw UsageError("--space runs past the end of " + Shown(file));
    }
  }
  const search::Reader reader = data.reader();
  const files::FileBytes bytes(reader.read, data.size());

  // The file and the script are read where they lie, the script a part at a time.
  const search::Reader script_reader = script_file.reader();
  // The source is built over this text's bytes, so `sheet` has to outlive it and stay unchanged.
  const std::string& sheet_text = sheet.script.script;
  const script::ScriptSource script =
      sheet.sheet
          ? script::ScriptSource(
                base::MemoryData(std::span(reinterpret_cast<const uint8_t*>(sheet_text.data()),
                                           sheet_text.size())),
                std::ssize(sheet_text))
          : script::ScriptSource(script_reader.read, script_file.size());
  // The changes go into the new file as they are made, unless a checksum
  // is to be mended over all of them, nothing is to be written (--check),
  // or the file is written in place; then they are gathered. A new file
  // that cannot be made is told once the script is known to be right, as
  // the write that then fails tells it.
  const bool may_mend = !line.Has("keep-checksum") && MayMendChecksums(bytes);
  std::optional<files::ChangeWriter> writer;
  if (!line.Has("check") && !may_mend) {
    try {
      writer.emplace(file, bytes);
    } catch (const base::RuntimeError&) {
      writer.reset();
    }
    // A writer that does not stream is dropped, and the changes are gathered as if there had been
    // none. From here on, a set writer means streaming.
    if (writer && !writer->streams()) {
      writer.reset();
    }
  }
  StreamedChanges streamed(writer);
  script::PointerTables pointers;
  std::vector<files::Change> changes;
  std::vector<uint8_t> written;
  std::vector<script::InsertError> errors;
  script::InsertSummary summary;
  try {
    // Only one of the two ways is filled: with a writer `changes` stays empty, without one the
    // count in `streamed` stays 0. The commit below relies on this. `written` goes with `changes`,
    // and both are kept until the write is done.
    errors = writer ? script::InsertScriptText(table.table, script, options, bytes, pointers,
                                               streamed, &summary)
                    : script::InsertScriptText(table.table, script, options, bytes, pointers,
                                               changes, written, &summary);
  } catch (const base::RuntimeError& e) {
    if (streamed.failed()) {
      throw;  // the new file's failure, which names it
    }
    // A failed read in either file is the real cause and is told first; only if both are sound is
    // the error told under both names.
    script_file.CheckReads();
    data.CheckReads();
    throw FileError(Shown(script_name) + ", " + Shown(file) + ": " + Shown(e.what()));
  }
  // Needed after a return without an exception too: a script cut short by a failed read could look
  // like a shorter one with no errors.
  script_file.CheckReads();
  data.CheckReads();
  // The pointer tables come from the script, so they are known only after InsertScriptText has
  // filled them in. Nothing is committed yet, so refusing here still leaves the file as it was.
  if (!pointers.empty()) {
    for (const script::FreeSpace& space : options.space) {
      if (pointers.Overlaps(space.from, space.to)) {
        throw UsageError("--space overlaps the pointer table");
      }
    }
  }
  if (!errors.empty()) {
    // A sheet's error names the line its row begins on, and no column.
    std::vector<Told> failures;
    failures.reserve(errors.size());
    for (const script::InsertError& e : errors) {
      // The line counted in the made-up script would mean nothing to the user, so SheetLine turns
      // it back into the sheet's own; a plain script's line and column are kept.
      failures.push_back({.line = sheet.sheet ? sheet.script.SheetLine(e.line) : e.line,
                          .column = sheet.sheet ? 0 : e.column,
                          .message = e.message});
    }
    return TellNothingWritten(script_name, file, failures);
  }
  // The changes of the checksums point into `mended_bytes`.
  script::ChecksumBytes mended_bytes{};
  std::vector<std::string> mended;
  if (line.Has("check")) {
    // This is the only thing --check prints on standard output; the summary below is not reached.
    for (const script::InsertSummary::Wrapped& w : summary.wrapped) {
      std::printf("%s:%lld:\n%s", Shown(script_name).c_str(), static_cast<long long>(w.line),
                  w.text.c_str());
    }
    return 0;  // every check passed; nothing is written
  }
  // Without changes the checksums are still right and are left alone. MendChecksums gets the
  // gathered list to add its own changes to, which is why streaming is ruled out when `may_mend`
  // is set.
  if (!changes.empty() && may_mend) {
    try {
      mended = script::MendChecksums(bytes, changes, mended_bytes);
    } catch (const base::RuntimeError& e) {
      data.CheckReads();
      throw FileError(Shown(file) + ": " + Shown(e.what()));
    }
  }
  // Else the file holds the script already, and the new file goes unused.
  if (writer && streamed.count() > 0) {
    writer->Commit();
  } else if (!changes.empty()) {
    files::WriteChanges(file, bytes, changes);
  }
  // The summary comes after the write, so it is not printed for a write that threw.
  if (!line.Has("quiet")) {
    PrintInsertSummary(file, summary, mended);
  }
  return 0;
}

}  // namespace

constexpr Subcommand kDumpCommand = {"dump", kDumpUsage, kDumpOptions, Dump};

// The option table is handed over here and also read by Insert, so both must name the same one.
constexpr Subcommand kInsertCommand = {"insert", kInsertUsage, kInsertOptions, Insert};

}  // namespace tavro::app
