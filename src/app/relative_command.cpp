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

#include "base/escape.h"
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

int UsageError(const std::string& message, bool with_usage = true) {
  std::fprintf(stderr, "tavro relative: %s\n%s", message.c_str(), with_usage ? kUsage : "");
  return 2;
}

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
  const std::string name = base::EscapeControls(path);
  ReadOnlyFile file(path);
  if (file.fd() < 0) {
    std::fprintf(stderr, "tavro relative: %s: %s\n", name.c_str(), std::strerror(errno));
    return 2;
  }
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) {
    std::fprintf(stderr, "tavro relative: %s: %s\n", name.c_str(), std::strerror(errno));
    return 2;
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe or a device has no length to scan to.
    std::fprintf(stderr, "tavro relative: %s\n",
                 base::NotRegularFileMessage(name, st.st_mode).c_str());
    return 2;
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
    std::fprintf(stderr, "tavro relative: %s: %s\n", name.c_str(), std::strerror(read_error));
    return 2;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tavro relative: cannot write the hits: %s\n", std::strerror(errno));
    return 2;
  }
  return found ? 0 : 1;
}

}  // namespace

int RunRelativeCommand(int argc, char** argv) {
  relsearch::Unit unit = relsearch::Unit::k8;
  const char* operands[2] = {};
  int count = 0;
  bool only_operands = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!only_operands && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!only_operands && (arg == "--unit" || arg == "-u" || arg.starts_with("--unit="))) {
      std::string_view value;
      if (arg.starts_with("--unit=")) {
        value = arg.substr(7);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError(std::string(arg) + " needs a unit: 8, 16le or 16be");
      }
      const std::optional<relsearch::Unit> parsed = ParseUnit(value);
      if (!parsed) {
        return UsageError("unknown unit '" + base::EscapeControls(value) + "': 8, 16le or 16be");
      }
      unit = *parsed;
      continue;
    }
    if (!only_operands && arg == "--") {
      only_operands = true;
      continue;
    }
    if (!only_operands && arg.size() > 1 && arg.front() == '-') {
      return UsageError("unknown option '" + base::EscapeControls(arg) + "'");
    }
    if (count == 2) {
      return UsageError("one WORD and one FILE, not more");
    }
    operands[count++] = argv[i];
  }
  if (count < 2) {
    return UsageError(count == 0 ? "a WORD and a FILE are needed" : "a FILE is needed");
  }
  const relsearch::ParsedWord parsed = relsearch::ParseWord(operands[0]);
  if (!parsed.word) {
    return UsageError(parsed.error, false);
  }
  return Search(*parsed.word, unit, operands[1]);
}

}  // namespace tavro::app
