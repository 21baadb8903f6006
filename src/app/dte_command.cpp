#include "app/dte_command.h"

#include <cstdio>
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
#include "files/copy.h"
#include "script/script_format.h"

namespace tavro::app {

namespace {

constexpr const char* kDteUsage =
    "Usage: tavro dte [-t TABLE] --free FROM-TO [--free FROM-TO]... [--min N] [--max N]\n"
    "                 [--encode-all] [--list] [-o NEW_TABLE] SCRIPT...\n"
    "Chooses pieces of the scripts' text for the table's free one-byte codes, so\n"
    "that insert writes the translation in fewer bytes (DTE, or MTE with --max\n"
    "above 2), and writes NEW_TABLE: the table's lines, then one for each entry.\n"
    "Prints the scripts' size through the table, through NEW_TABLE, and through\n"
    "the usual greedy pairs.\n"
    "\n"
    "  -t, --table TABLE  the table, in the line format (default ASCII.TBL here)\n"
    "      --free FROM-TO  the free codes FROM to TO, both included (hexadecimal,\n"
    "                     80-FF), or one code; repeatable\n"
    "      --min N        the fewest characters an entry holds (default 2)\n"
    "      --max N        the most (default 2; up to 32)\n"
    "      --encode-all   count every string, as insert --encode-all writes them;\n"
    "                     by default only those whose text is not the original\n"
    "                     the script keeps beside it\n"
    "      --list         list the entries, each with the bytes it saves\n"
    "  -o NEW_TABLE       write the new table there (- for standard output); by\n"
    "                     default nothing is written\n";

constexpr OptionForm kDteOptions[] = {
    {"help", 'h', false},
    {"table", 't', true},
    {"free", 0, true, "codes: FROM-TO"},
    {"min", 0, true},
    {"max", 0, true},
    {"encode-all", 0, false},
    {"list", 0, false},
    {"output", 'o', true, "a file to write"},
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

int Dte(const CommandLine& line) {
  if (line.Has("help")) {
    std::fputs(kDteUsage, stdout);
    return 0;
  }
  if (line.operands.empty()) {
    throw UsageError("dte needs a SCRIPT", true);
  }
  std::set<uint8_t> codes;
  for (const std::string& text : line.Values("free")) {
    AddFree(text, codes);
  }
  if (codes.empty()) {
    throw UsageError("dte needs the free codes: --free FROM-TO", true);
  }
  dictionary::DictionaryOptions options;
  options.free.assign(codes.begin(), codes.end());
  options.encode_all = line.Has("encode-all");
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
  std::vector<NamedFile> inputs = {TableInput(line.Value("table"))};
  for (const std::string& name : line.operands) {
    inputs.push_back({"SCRIPT", name});
  }
  std::vector<NamedFile> outputs = {StandardOutput()};
  if (out) {
    outputs.push_back({"-o", *out});
  }
  RefuseOutputOverInput(inputs, outputs);
  const LoadedTable table = LoadTable(line.Value("table"));
  if (table.built_in) {
    throw UsageError("dte adds entries to a table file: name one with -t TABLE");
  }
  const std::string table_text = ReadText(table.name);

  std::vector<dictionary::Script> scripts;
  int errors = 0;
  for (const std::string& name : line.operands) {
    std::vector<script::ScriptError> parse_errors;
    scripts.push_back(
        {.name = name,
         .script = script::ParseScript(ReadText(name), parse_errors, script::Originals::kKeep)});
    for (const script::ScriptError& e : parse_errors) {
      std::fprintf(stderr, "tavro: %s:%lld: %s\n", Shown(name).c_str(),
                   static_cast<long long>(e.line), Shown(e.message).c_str());
      ++errors;
    }
  }
  if (errors > 0) {
    std::fprintf(stderr, "tavro: no table made: %d %s in the scripts\n", errors,
                 errors == 1 ? "error" : "errors");
    return 1;
  }

  std::vector<dictionary::StringProblem> problems;
  dictionary::Dictionary made;
  try {
    made = dictionary::MakeDictionary(table.table, table_text, scripts, options, problems);
  } catch (const dictionary::DictionaryError& e) {
    throw UsageError(Shown(table.name) + ": " + Shown(e.what()));
  }
  if (!problems.empty()) {
    for (const dictionary::StringProblem& p : problems) {
      std::fprintf(stderr, "tavro: %s:%lld: %s\n", Shown(p.script).c_str(),
                   static_cast<long long>(p.line), Shown(p.message).c_str());
    }
    std::fprintf(stderr, "tavro: no table made: %zu %s the table cannot spell\n", problems.size(),
                 problems.size() == 1 ? "string" : "strings");
    return 1;
  }
  if (made.strings == 0) {
    std::fprintf(stderr,
                 "tavro: every string is as its original: nothing to choose from "
                 "(--encode-all counts them all)\n");
    return 1;
  }

  FILE* report = out && *out == "-" ? stderr : stdout;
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
    for (const dictionary::NewEntry& entry : made.entries) {
      std::fprintf(report, "%s=%s\tsaves %lld\n", base::Hex2(entry.code).c_str(),
                   Shown(entry.text).c_str(), static_cast<long long>(entry.saves));
    }
  }
  if (out) {
    try {
      files::WriteWholeFile(*out, made.table_text);
    } catch (const base::RuntimeError& e) {
      throw UsageError(Shown(e.what()));
    }
  }
  return 0;
}

}  // namespace

int RunDteCommand(int argc, char** argv) {
  return RunSubcommand("dte", kDteUsage, kDteOptions, Dte, argc, argv);
}

}  // namespace tavro::app
