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

constexpr const char* kUsage =
    "Usage: tavro relative [--unit 8|16le|16be] [--order TEXT] WORD FILE\n"
    "Finds WORD in FILE without a table, by the distances between its letters:\n"
    "letters of one alphabet and case (A-Z, a-z, full-width Latin, Greek, Cyrillic)\n"
    "or kana, in the order あいうえお...わをん and in the JIS order ぁあぃい...ん\n"
    "(small and voiced kana between), with a blank or ? for any character. Prints\n"
    "one hit a line, its offset and the value it implies for the alphabet's first\n"
    "letter, as the bytes stand in the file (0x1A2B A=41), and the order after a\n"
    "JIS-order hit. Exit code 0 when something was found, 1 when nothing was, 2 on\n"
    "an error.\n"
    "\n"
    "  -u, --unit UNIT   the letters' size: 8 (bytes, the default), 16le or 16be\n"
    "  -o, --order TEXT  the letters in the order the game holds them, ? for a\n"
    "                    place none has; the word's letters are ranked by it\n"
    "  -h, --help        show this text\n";

constexpr OptionForm kOptions[] = {
    {"help", 'h', false},
    {"unit", 'u', true, "a unit: 8, 16le or 16be"},
    {"order", 'o', true, "the letters in order"},
};

// Each reading of the word in turn, its hits in file order.
int Search(const std::vector<relsearch::Word>& words, relsearch::Unit unit, const char* path) {
  SearchedFile file(path);
  const search::Reader reader = file.reader();
  bool found = false;
  for (const relsearch::Word& word : words) {
    relsearch::ScanRelative(word, unit, reader, 0, file.size(), [&](const relsearch::Hit& hit) {
      found = true;
      const std::string line = relsearch::HitText(hit, word, unit);
      std::fprintf(stdout, "%s\n", line.c_str());
      return true;
    });
  }
  // A read that failed part way must not pass for "nothing more found".
  file.CheckReads();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw UsageError(std::string("cannot write the hits: ") + std::strerror(errno));
  }
  return found ? 0 : 1;
}

int Relative(const CommandLine& line) {
  if (line.Has("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  relsearch::Unit unit = relsearch::Unit::k8;
  if (const auto text = line.Value("unit")) {
    const std::optional<relsearch::Unit> parsed = relsearch::UnitNamed(*text);
    if (!parsed) {
      throw UsageError("unknown unit '" + Shown(*text) + "': 8, 16le or 16be", true);
    }
    unit = *parsed;
  }
  if (line.operands.size() != 2) {
    throw UsageError(line.operands.empty()       ? "a WORD and a FILE are needed"
                     : line.operands.size() == 1 ? "a FILE is needed"
                                                 : "one WORD and one FILE, not more",
                     true);
  }
  const std::optional<std::string> order = line.Value("order");
  const relsearch::ParsedWord parsed = relsearch::ParseWord(
      line.operands[0], order ? std::optional<std::string_view>(*order) : std::nullopt);
  if (!parsed.word) {
    throw UsageError(Shown(parsed.error));
  }
  std::vector<relsearch::Word> words = {*parsed.word};
  words.insert(words.end(), parsed.also.begin(), parsed.also.end());
  RefuseOutputOverInput({{"FILE", line.operands[1]}}, {StandardOutput()});
  return Search(words, unit, line.operands[1].c_str());
}

}  // namespace

int RunRelativeCommand(int argc, char** argv) {
  return RunSubcommand("relative", kUsage, kOptions, Relative, argc, argv);
}

}  // namespace tavro::app
