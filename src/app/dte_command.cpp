#include "app/dte_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/error.h"
#include "base/hex.h"
#include "base/text.h"
#include "dictionary/make_table.h"
#include "files/output.h"
#include "script/script_format.h"

namespace tavro::app {

namespace {

constexpr Usage kDteUsage = {
    "--free FROM-TO... SCRIPT...",
    "Chooses pieces of the scripts' text for the table's free one-byte codes, so\n"
    "that insert writes the translation in fewer bytes (DTE, or MTE with --max\n"
    "above 2), and writes NEW_TABLE: the table's lines, then one for each entry.\n"
    "Prints the scripts' size through the table, through NEW_TABLE, and through\n"
    "the usual greedy pairs. A SCRIPT of - is standard input.\n"};

constexpr OptionForm kDteOptions[] = {
    {"table", 't', true, "a table file", "TABLE",
     "the table, in the line format (default ASCII.TBL here)"},
    {"free", 0, true, "codes: FROM-TO", "FROM-TO",
     "the free codes FROM to TO, both included (hexadecimal,\n"
     "as 80-FF), or one code; repeatable"},
    {"min", 0, true, "a value", "N", "the fewest characters an entry holds (default 2)"},
    {"max", 0, true, "a value", "N", "the most (default 2; up to 32)"},
    {"encode-all",
     0,
     false,
     {},
     {},
     "count every string, as insert --encode-all writes them;\n"
     "by default only those insert would write: whose text is\n"
     "not what the file holds at its place"},
    {"file", 0, true, "a value", "FILE",
     "the file the strings go into (default the one the\n"
     "script's first line names; with neither, a string\n"
     "counts when its text is not the original in its # lines)"},
    {"list",
     0,
     false,
     {},
     {},
     "list the entries, each with the bytes it saves given the\n"
     "others and the bytes saved by those listed so far"},
    {"output", 'o', true, "a file to write", "NEW_TABLE",
     "write the new table there (- for standard output); by\n"
     "default nothing is written"},
    {"write-dictionary", 0, true, "a file to write", "OUT",
     "write the entries' bytes through the table, a\n"
     "slot a code from the lowest free code to the highest:\n"
     "two bytes each for pairs (00 00 for a code unused),\n"
     "else each entry's bytes and the table's first end code"},
    {"help", 'h', false, {}, {}, "show this text"},
};

constexpr size_t kLongestEntry = 32;

void AddFree(const std::string& text, std::set<uint8_t>& codes) {
  const size_t dash = text.find('-');
  const std::string from = text.substr(0, dash);
  const std::string to = dash == std::string::npos ? from : text.substr(dash + 1);
  const std::optional<uint8_t> first = ParseByte(from);
  const std::optional<uint8_t> last = ParseByte(to);
  if (!first || !last || *first > *last) {
    throw UsageError("--free takes codes FROM-TO in hexadecimal (80-FF) or one code, not '" +
                     Shown(text) + "'");
  }
  for (int code = *first; code <= *last; ++code) {
    codes.insert(static_cast<uint8_t>(code));
  }
}

size_t LengthValue(std::string_view option, const std::string& text) {
  const std::optional<int64_t> value = base::ParseNumber(base::Trimmed(text));
  if (!value || *value < 1 || *value > static_cast<int64_t>(kLongestEntry)) {
    throw UsageError(std::string(option) + " takes a number of characters from 1 to " +
                     std::to_string(kLongestEntry) + ", not '" + Shown(text) + "'");
  }
  return static_cast<size_t>(*value);
}

std::string Percent(int64_t part, int64_t whole) {
  if (whole == 0) {
    return "0%";
  }
  char out[32];
  std::snprintf(out, sizeof out, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return out;
}

// The files the scripts' strings go into, read where they lie: --file for
// all, else the one each script's first line names; none with
// --encode-all, which counts every string.
struct Files {
  std::vector<std::unique_ptr<SearchedFile>> opened;
  std::vector<std::unique_ptr<files::FileBytes>> bytes;
  bool any = false;
  void CheckReads() const {
    for (const auto& file : opened) {
      file->CheckReads();
    }
  }
};

Files OpenFiles(const std::optional<std::string>& named,
                bool encode_all,
                std::vector<dictionary::Script>& scripts) {
  Files files;
  if (encode_all) {
    return files;
  }
  std::vector<std::pair<std::string, const files::FileBytes*>> by_name;
  for (dictionary::Script& s : scripts) {
    std::string name;
    if (named) {
      name = *named;
    } else if (s.script.names && !s.script.names->file.empty()) {
      name = s.script.names->file;
    } else {
      continue;
    }
    const auto it =
        std::ranges::find(by_name, name, &std::pair<std::string, const files::FileBytes*>::first);
    if (it != by_name.end()) {
      s.file = it->second;
      for (script::ScriptString& string : s.script.strings) {
        string.original.reset();
      }
      continue;
    }
    try {
      RecoverInterrupted("dte", name);
      files.opened.push_back(std::make_unique<SearchedFile>(name));
    } catch (const FileError& e) {
      throw FileError(named ? e.what()
                            : std::string(e.what()) + " (the file " + Shown(s.name) +
                                  " was dumped from; --file FILE names another)");
    }
    files.bytes.push_back(std::make_unique<files::FileBytes>(files.opened.back()->reader().read,
                                                             files.opened.back()->size()));
    s.file = files.bytes.back().get();
    by_name.emplace_back(name, s.file);
    for (script::ScriptString& string : s.script.strings) {
      string.original.reset();  // the file is the original now
    }
    files.any = true;
  }
  return files;
}

int Dte(const CommandLine& line) {
  if (line.operands.empty()) {
    throw UsageError("a SCRIPT is needed");
  }
  std::set<uint8_t> codes;
  for (const std::string& text : line.Values("free")) {
    AddFree(text, codes);
  }
  if (codes.empty()) {
    throw UsageError("the free codes are needed: --free FROM-TO");
  }
  dictionary::DictionaryOptions options;
  options.free.assign(codes.begin(), codes.end());
  options.encode_all = line.Has("encode-all");
  options.measure_each = line.Has("list");
  if (const auto min = line.Value("min")) {
    options.min_length = LengthValue("--min", *min);
  }
  if (const auto max = line.Value("max")) {
    options.max_length = LengthValue("--max", *max);
  }
  if (options.max_length < options.min_length) {
    throw UsageError("--max is less than --min");
  }
  const std::optional<std::string> out = line.Value("output");
  const std::optional<std::string> dictionary_out = line.Value("write-dictionary");
  std::vector<NamedFile> inputs = {TableInput(line.Value("table"))};
  for (const std::string& name : line.operands) {
    inputs.push_back({"SCRIPT", name});
  }
  if (const auto file = line.Value("file"); file && !options.encode_all) {
    inputs.push_back({"--file", *file});
  }
  std::vector<NamedFile> outputs = {StandardOutput()};
  if (out) {
    outputs.push_back({"-o", *out});
  }
  if (dictionary_out) {
    outputs.push_back({"--write-dictionary", *dictionary_out});
    if (out && (*out == *dictionary_out || OutputIsInput(*out, *dictionary_out))) {
      throw UsageError("-o and --write-dictionary name the same file");
    }
  }
  RefuseOutputOverInput(inputs, outputs);
  const LoadedTable table = LoadTable("dte", line.Value("table"));
  if (table.built_in) {
    throw UsageError("the entries go into a table file: name one with -t TABLE");
  }
  const std::string table_text = ReadText(table.name);

  std::vector<dictionary::Script> scripts;
  int errors = 0;
  // The originals in the comment lines matter only where no file is named.
  const script::Originals originals =
      options.encode_all || line.Has("file") ? script::Originals::kSkip : script::Originals::kKeep;
  for (const std::string& name : line.operands) {
    std::vector<script::ScriptError> parse_errors;
    scripts.push_back(
        {.name = name, .script = script::ParseScript(ReadText(name), parse_errors, originals)});
    for (const script::ScriptError& e : parse_errors) {
      std::fprintf(stderr, "tavro dte: %s:%lld: %s\n", Shown(name).c_str(),
                   static_cast<long long>(e.line), Shown(e.message).c_str());
      ++errors;
    }
  }
  if (errors > 0) {
    std::fprintf(stderr, "tavro dte: no table made: %d %s in the scripts\n", errors,
                 errors == 1 ? "error" : "errors");
    return 1;
  }
  if (!line.Has("file") && !options.encode_all) {
    // The files the scripts name are inputs too.
    std::vector<NamedFile> named;
    for (const dictionary::Script& s : scripts) {
      if (s.script.names && !s.script.names->file.empty()) {
        named.push_back({"the FILE a SCRIPT names", s.script.names->file});
      }
    }
    RefuseOutputOverInput(named, outputs);
  }
  const Files files = OpenFiles(line.Value("file"), options.encode_all, scripts);

  std::vector<dictionary::StringProblem> problems;
  dictionary::Dictionary made;
  std::vector<uint8_t> dictionary_bytes;
  std::vector<int64_t> offsets;
  try {
    made = dictionary::MakeDictionary(table.table, table_text, scripts, options, problems);
    if (dictionary_out) {
      dictionary_bytes =
          dictionary::DictionaryBytes(table.table, made, options.free, options.max_length, offsets);
    }
  } catch (const dictionary::DictionaryError& e) {
    throw FileError(Shown(table.name) + ": " + Shown(e.what()));
  } catch (const base::RuntimeError&) {
    files.CheckReads();
    throw;
  }
  files.CheckReads();
  if (!problems.empty()) {
    for (const dictionary::StringProblem& p : problems) {
      std::fprintf(stderr, "tavro dte: %s:%lld: %s\n", Shown(p.script).c_str(),
                   static_cast<long long>(p.line), Shown(p.message).c_str());
    }
    std::fprintf(stderr, "tavro dte: no table made: %zu %s the table cannot spell\n",
                 problems.size(), problems.size() == 1 ? "string" : "strings");
    return 1;
  }
  if (made.strings == 0) {
    std::fprintf(stderr,
                 "tavro dte: every string is as %s: nothing to choose from "
                 "(--encode-all counts them all)\n",
                 files.any ? "the file holds it" : "its original");
    return 1;
  }

  const bool to_stdout = (out && *out == "-") || (dictionary_out && *dictionary_out == "-");
  FILE* report = to_stdout ? stderr : stdout;
  std::fprintf(report, "%lld strings, through %s: %lld bytes\n",
               static_cast<long long>(made.strings), Shown(table.name).c_str(),
               static_cast<long long>(made.old_size));
  std::fprintf(report, "with %zu new entries: %lld bytes, %lld saved (%s)\n", made.entries.size(),
               static_cast<long long>(made.new_size),
               static_cast<long long>(made.old_size - made.new_size),
               Percent(made.old_size - made.new_size, made.old_size).c_str());
  if (options.min_length <= 2 && options.max_length >= 2) {
    std::fprintf(report, "with greedy pairs instead: %lld bytes, %lld saved (%s)\n",
                 static_cast<long long>(made.greedy_pairs_size),
                 static_cast<long long>(made.old_size - made.greedy_pairs_size),
                 Percent(made.old_size - made.greedy_pairs_size, made.old_size).c_str());
  }
  if (line.Has("list")) {
    for (size_t k = 0; k < made.entries.size(); ++k) {
      const dictionary::NewEntry& entry = made.entries[k];
      std::fprintf(report, "%s=%s\tsaves %lld\tso far %lld", base::Hex2(entry.code).c_str(),
                   Shown(entry.text).c_str(), static_cast<long long>(entry.saves),
                   static_cast<long long>(entry.saved_so_far));
      if (dictionary_out) {
        std::fprintf(report, "\tat 0x%04llX", static_cast<unsigned long long>(offsets[k]));
      }
      std::fputc('\n', report);
    }
  }
  // Both files are complete before either is put in place.
  std::optional<files::Output> table_file;
  std::optional<files::Output> dictionary_file;
  if (out) {
    table_file.emplace(*out);
    table_file->Write(
        {reinterpret_cast<const uint8_t*>(made.table_text.data()), made.table_text.size()});
  }
  if (dictionary_out) {
    dictionary_file.emplace(*dictionary_out);
    dictionary_file->Write(dictionary_bytes);
  }
  if (table_file) {
    table_file->Commit();
  }
  if (dictionary_file) {
    dictionary_file->Commit();
  }
  return 0;
}

}  // namespace

constexpr Subcommand kDteCommand = {"dte", kDteUsage, kDteOptions, Dte};

}  // namespace tavro::app
