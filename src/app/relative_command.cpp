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
    "Usage: tavro relative [--unit 8|16le|16be] WORD FILE\n"
    "Finds WORD in FILE without a table, by the distances between its letters:\n"
    "letters of one case (A-Z or a-z) or kana in the order あいうえお...わをん,\n"
    "with a blank or ? for any character. Prints one hit a line, its offset and\n"
    "the value it implies for the alphabet's first letter, as the bytes stand in\n"
    "the file (0x1A2B A=41). Exit code 0 when something was found, 1 when nothing\n"
    "was, 2 on an error.\n"
    "\n"
    "  -u, --unit UNIT  the letters' size: 8 (bytes, the default), 16le or 16be\n"
    "  -h, --help       show this text\n";

constexpr OptionSpec kOptions[] = {
    {"help", 'h', false},
    {"unit", 'u', true, "a unit: 8, 16le or 16be"},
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

int Search(const relsearch::Word& word, relsearch::Unit unit, const char* path) {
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
  relsearch::ScanRelative(word, unit, reader, 0, static_cast<int64_t>(st.st_size),
                          [&](const relsearch::Hit& hit) {
                            found = true;
                            const std::string line = relsearch::HitText(hit, word.alphabet, unit);
                            std::fprintf(stdout, "%s\n", line.c_str());
                            return true;
                          });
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
  const relsearch::ParsedWord parsed = relsearch::ParseWord(line.operands[0]);
  if (!parsed.word) {
    throw UsageError(parsed.error);
  }
  return Search(*parsed.word, unit, line.operands[1].c_str());
}

}  // namespace

int RunRelativeCommand(int argc, char** argv) {
  return RunSubcommand("relative", kUsage, kOptions, Relative, argc, argv);
}

}  // namespace tavro::app
