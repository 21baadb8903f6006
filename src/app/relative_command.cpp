/*
 * Runs the relative search from the command line: the options and the word are checked in full
 * first, then each file is searched in turn and its hits are printed as they come. A file that
 * fails is told on standard error and does not stop the files after it; only the exit code
 * remembers it. Bad usage leaves by exception before a file is searched.
 */
#include "app/relative_command.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/file.h"
#include "relsearch/scan.h"
#include "relsearch/word.h"

namespace tavro::app {
namespace {

constexpr Usage kUsage = {
    "WORD FILE...",
    "Finds WORD in each FILE without a table, by the distances between its letters:\n"
    "letters of one alphabet and case (A-Z, a-z, full-width Latin, Greek, Cyrillic)\n"
    "or kana, in the order あいうえお...わをん and in the JIS order ぁあぃい...ん\n"
    "(small and voiced kana between), with a blank or ? for any character. Prints\n"
    "one hit a line, the file, its offset and the value it implies for the\n"
    "alphabet's first letter, as the bytes stand in the file (story.dat:0x1A2B\n"
    "A=41), and the order after a JIS-order hit. Exit code 0 when something was\n"
    "found, 1 when nothing was, 2 on an error. A FILE of - is standard input.\n"};

// The default that the unit's text names is not set here: Relative starts from k8, and the two
// must agree.
constexpr OptionForm kOptions[] = {
    {"unit", 'u', true, "a unit: 8, 16le or 16be", "UNIT",
     "the letters' size: 8 (bytes, the default), 16le or 16be"},
    {"order", 0, true, "the letters in order", "TEXT",
     "the letters in the order the game holds them, ? for a\nplace none has; the word's "
     "letters are ranked by it"},
    {"help", 'h', false, {}, {}, "show this text"},
};

// Each reading of the word in turn over one file, its hits in file order,
// each line after the file's name as find prints it; whether any was found,
// or nothing after an error told (the other files are searched all the
// same, as grep does).
std::optional<bool> Search(const std::vector<relsearch::Word>& words,
                           relsearch::Unit unit,
                           const std::string& path) {
  const std::string name = ShownInput(path);
  try {
    SearchedFile file(path);
    const search::Reader reader = file.reader();
    bool found = false;
    // Each reading scans the file again from 0 to its end, so the offsets start over with each
    // one: hits at 0x10 and 0x90 for one word may be followed by 0x20 for the next.
    for (const relsearch::Word& word : words) {
      relsearch::ScanRelative(word, unit, reader, 0, file.size(), [&](const relsearch::Hit& hit) {
        found = true;
        const std::string line = relsearch::HitText(hit, word, unit);
        std::fprintf(stdout, "%s:%s\n", name.c_str(), line.c_str());
        return true;
      });
    }
    // A read that failed part way must not pass for "nothing more found".
    file.CheckReads();
    return found;
  } catch (const FileError& e) {
    // Hits printed before the failure stay printed; the empty result makes Relative end with 2.
    std::fprintf(stderr, "tavro relative: %s\n", e.what());
    return std::nullopt;
  }
}

int Relative(const CommandLine& line) {
  relsearch::Unit unit = relsearch::Unit::k8;
  if (const auto text = line.Value("unit")) {
    const std::optional<relsearch::Unit> parsed = relsearch::UnitNamed(*text);
    if (!parsed) {
      throw UsageError("--unit takes 8, 16le or 16be, not '" + Shown(*text) + "'");
    }
    unit = *parsed;
  }
  if (line.operands.size() < 2) {
    throw UsageError(line.operands.empty() ? "a WORD and a FILE are needed" : "a FILE is needed");
  }
  const std::optional<std::string> order = line.Value("order");
  const relsearch::ParsedWord parsed = relsearch::ParseWord(
      line.operands[0], order ? std::optional<std::string_view>(*order) : std::nullopt);
  if (!parsed.word) {
    throw UsageError(Shown(parsed.error));
  }
  // A word can have more than one reading: the main one goes first, those in `also` after it, and
  // each file is searched for all of them.
  std::vector<relsearch::Word> words = {*parsed.word};
  words.insert(words.end(), parsed.also.begin(), parsed.also.end());
  std::vector<NamedFile> inputs;
  for (size_t k = 1; k < line.operands.size(); ++k) {
    inputs.push_back({"FILE", line.operands[k]});
  }
  RefuseOutputOverInput(inputs, {StandardOutput()});
  bool found = false;
  bool failed = false;
  for (size_t k = 1; k < line.operands.size(); ++k) {
    const std::optional<bool> hits = Search(words, unit, line.operands[k]);
    // An empty result counts as a failure and as no hit: three files giving true, nothing and
    // false leave `found` and `failed` both true, and the exit code is 2.
    failed = failed || !hits;
    found = found || hits.value_or(false);
  }
  // Standard output is buffered, so a full disk may show only at this flush; without the check the
  // exit code could claim hits that were not written.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw FileError(std::string("cannot write the hits: ") + std::strerror(errno));
  }
  return failed ? 2 : found ? 0 : 1;
}

}  // namespace

constexpr Subcommand kRelativeCommand = {"relative", kUsage, kOptions, Relative};

}  // namespace tavro::app
