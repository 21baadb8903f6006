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

#include "app/command_line.h"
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

constexpr OptionSpec kOptions[] = {
    {"help", 'h', false},
    {"unit", 'u', true, "a unit: 8, 16le or 16be"},
    {"order", 'o', true, "the letters in order"},
};

std::optional<relsearch::Unit> ParseUnit(std::string_view text) {
  if (text == "8") {
    return relsearch::Unit::k8;
  }
  if (text == "16le") {
    return relsearch::Unit::k16Little;
  }
  if (text == "16be") {
    return relsearch::Unit::k16Big;
  }
  return std::nullopt;
}

// A file opened for reading only, closed when it goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Each reading of the word in turn, its hits in file order.
int Search(const std::vector<relsearch::Word>& words, relsearch::Unit unit, const char* path) {
  const std::string name = Shown(path);
  ReadOnlyFile file(path);
  if (file.fd() < 0) {
    throw UsageError(name + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) {
    throw UsageError(name + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe or a device has no length to scan to.
    throw UsageError(base::NotRegularFileMessage(name, st.st_mode));
  }
  int read_error = 0;
  const search::Reader reader = [&](int64_t offset, std::span<uint8_t> out) -> size_t {
    for (;;) {
      const ssize_t n = pread(file.fd(), out.data(), out.size(), static_cast<off_t>(offset));
      if (n >= 0) {
        return static_cast<size_t>(n);
      }
      if (errno != EINTR) {
        read_error = errno;
        return 0;
      }
    }
  };
  bool found = false;
  for (const relsearch::Word& word : words) {
    relsearch::ScanRelative(word, unit, reader, 0, static_cast<int64_t>(st.st_size),
                            [&](const relsearch::Hit& hit) {
                              found = true;
                              const std::string line = relsearch::HitText(hit, word, unit);
                              std::fprintf(stdout, "%s\n", line.c_str());
                              return true;
                            });
  }
  // A read that failed part way must not pass for "nothing more found".
  if (read_error != 0) {
    throw UsageError(name + ": " + std::strerror(read_error));
  }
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
    const std::optional<relsearch::Unit> parsed = ParseUnit(*text);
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
  return Search(words, unit, line.operands[1].c_str());
}

}  // namespace

int RunRelativeCommand(int argc, char** argv) {
  return RunSubcommand("relative", kUsage, kOptions, Relative, argc, argv);
}

}  // namespace tavro::app
