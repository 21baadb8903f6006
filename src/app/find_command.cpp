#include "app/find_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "search/scanner.h"
#include "search/text_search.h"

namespace tavro::app {

namespace {

constexpr Usage kFindUsage = {
    "TEXT FILE...",
    "Finds TEXT in what the text pane shows for each FILE, as Edit, Find does,\n"
    "and prints each match as FILE:0xOFFSET, the first byte of the token whose\n"
    "text holds the match's first character. Exit code 0 when something\n"
    "matched, 1 when nothing did, 2 on an error. A FILE of - is standard input.\n"};

constexpr OptionForm kFindOptions[] = {
    {"table", 't', true, "a table file", "TABLE",
     "the table (default ASCII.TBL here, else the built-in one)"},
    {"count", 'c', false, {}, {}, "print each file's number of matches instead"},
    {"help", 'h', false, {}, {}, "show this text"},
};

// The matches in one file, printed; how many, or -1 after an error told.
int64_t FindInFile(const table::TranslationTable& table,
                   const std::string& text,
                   const std::string& path,
                   bool count_only) {
  const std::string name = ShownInput(path);
  try {
    SearchedFile file(path);
    int64_t matches = 0;
    search::FindAllShownText(
        table, text, file.reader(), {.length = file.size()}, [&](int64_t offset) {
          ++matches;
          if (!count_only) {
            std::printf("%s:0x%llX\n", name.c_str(), static_cast<unsigned long long>(offset));
          }
          return true;
        });
    file.CheckReads();
    if (count_only) {
      std::printf("%s:%lld\n", name.c_str(), static_cast<long long>(matches));
    }
    return matches;
  } catch (const FileError& e) {
    // The other files are searched all the same, as grep does.
    std::fprintf(stderr, "tavro find: %s\n", e.what());
    return -1;
  }
}

int Find(const CommandLine& line) {
  if (line.operands.size() < 2) {
    throw UsageError(line.operands.empty() ? "a TEXT and a FILE are needed" : "a FILE is needed");
  }
  const std::string& text = line.operands[0];
  if (text.empty()) {
    throw UsageError("the TEXT is empty");
  }
  std::vector<NamedFile> inputs = {TableInput(line.Value("table"))};
  for (size_t k = 1; k < line.operands.size(); ++k) {
    inputs.push_back({"FILE", line.operands[k]});
  }
  RefuseOutputOverInput(inputs, {StandardOutput()});
  const LoadedTable table = LoadTable("find", line.Value("table"));
  bool found = false;
  bool failed = false;
  for (size_t k = 1; k < line.operands.size(); ++k) {
    const int64_t matches = FindInFile(table.table, text, line.operands[k], line.Has("count"));
    failed = failed || matches < 0;
    found = found || matches > 0;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw FileError(std::string("cannot write the matches: ") + std::strerror(errno));
  }
  return failed ? 2 : found ? 0 : 1;
}

}  // namespace

constexpr Subcommand kFindCommand = {"find", kFindUsage, kFindOptions, Find};

}  // namespace tavro::app
