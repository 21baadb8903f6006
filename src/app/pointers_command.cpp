#include "app/pointers_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/text.h"
#include "pointers/finder.h"
#include "script/pointer_maps.h"
#include "script/pointers.h"

namespace tavro::app {

namespace {

constexpr Usage kPointersUsage = {
    "FILE",
    "Lists the pointer tables FILE may hold, the most likely first: runs of pointers\n"
    "whose targets are string starts (the bytes after an end code up to the next),\n"
    "across short strings, repeated values and placeholders, no two sharing a byte.\n"
    "Each line is TOKEN  N pointers, M strings  \"first string's text\", TOKEN what\n"
    "to give dump --pointers. A FILE of - is standard input.\n"
    "Exit code 0 with candidates, 1 without, 2 on an error.\n"};

constexpr OptionForm kPointersOptions[] = {
    {"table", 't', true, "a table file", "TABLE",
     "the table (default ASCII.TBL here, else the built-in one)"},
    {"end", 0, true, "a byte", "XX", "the byte XX (hexadecimal) ends a string; repeatable"},
    {"size", 0, true, "a size: 2, 3 or 4", "N", "pointers of N bytes only (2, 3 or 4)"},
    {"endian", 0, true, "le or be", "E", "le or be only"},
    {"map", 0, true, "a map", "MAP",
     "one map only: a base, self, lorom, hirom or gb (:BANK for\n"
     "2-byte pointers into another bank); by default file\n"
     "offsets, the bases that put the values on string starts,\n"
     "self, and the console map the file's header names"},
    {"header", 0, true, "a number of bytes", "N",
     "the bytes before the ROM (default 512 for a SNES file whose\n"
     "size is 512 over a multiple of 32 KiB)"},
    {"help", 'h', false, {}, {}, "show this text"},
};

int Pointers(const CommandLine& line) {
  if (line.operands.size() != 1) {
    throw UsageError(line.operands.empty() ? "a FILE is needed" : "one FILE, not more");
  }
  pointers::FinderOptions options;
  for (const std::string& end : line.Values("end")) {
    options.end_bytes.push_back(ByteValue("--end", end));
  }
  if (const auto size = line.Value("size")) {
    if (*size != "2" && *size != "3" && *size != "4") {
      throw UsageError("--size takes 2, 3 or 4, not '" + Shown(*size) + "'");
    }
    options.size = (*size)[0] - '0';
  }
  if (const auto endian = line.Value("endian")) {
    if (*endian != "le" && *endian != "be") {
      throw UsageError("--endian takes le or be, not '" + Shown(*endian) + "'");
    }
    options.big_endian = *endian == "be";
  }
  if (const auto map = line.Value("map")) {
    // Read as the last field of --pointers.
    std::string problem;
    const std::optional<script::PointerTable> table = script::ParsePointerTable(
        "0,1," + std::to_string(options.size.value_or(2)) + ",le," + *map, &problem);
    // A map that counts from the table's start needs the table the finder looks for.
    if (!table || script::FormOf(table->map.kind).tried == script::Tried::kNever) {
      throw UsageError("--map takes a base, self, lorom, hirom or gb, not '" + Shown(*map) + "'");
    }
    options.map = table->map;
  }
  if (const auto header = line.Value("header")) {
    options.header = NumberValue("--header", *header, "a number of bytes", kLargestHeader);
  }
  RefuseOutputOverInput({TableInput(line.Value("table")), {"FILE", line.operands[0]}},
                        {StandardOutput()});
  const LoadedTable table = LoadTable("pointers", line.Value("table"));
  // With no table to tell text, a string is any bytes before an end code.
  options.any_bytes = table.built_in && !options.end_bytes.empty();
  const std::vector<uint8_t> data = ReadFile("pointers", line.operands[0]);
  std::vector<pointers::Candidate> found;
  try {
    found = pointers::FindPointerTables(table.table, data, options);
  } catch (const pointers::FinderError& e) {
    throw FileError(ShownInput(line.operands[0]) + ": " + Shown(e.what()));
  }
  if (found.empty()) {
    std::fprintf(stderr, "tavro pointers: no pointer table found in %s\n",
                 ShownInput(line.operands[0]).c_str());
    return 1;
  }
  const script::ByteAt byte_at = [&](int64_t at) { return data[static_cast<size_t>(at)]; };
  for (const pointers::Candidate& c : found) {
    // The first pointer that names a string.
    std::optional<int64_t> first;
    for (int64_t k = 0; k < c.table.count && !first; ++k) {
      const int64_t value = script::ReadPointer(c.table, k, byte_at);
      if (!script::IsPlaceholder(c.table, value)) {
        first = script::TargetOf(c.table, k, value, static_cast<int64_t>(data.size()), nullptr);
      }
    }
    const std::string text =
        first ? pointers::StringAt(table.table, data, *first, options.end_bytes) : std::string();
    std::string counts =
        std::to_string(c.table.count) + " pointers, " + std::to_string(c.strings) + " strings";
    if (c.unknown > 0) {
      counts += ", " + std::to_string(c.unknown) + " bytes not in the table";
    }
    std::printf("%s  %s  \"%s\"\n", script::PointerTableText(c.table).c_str(), counts.c_str(),
                Shown(text).c_str());
  }
  return 0;
}

}  // namespace

constexpr Subcommand kPointersCommand = {"pointers", kPointersUsage, kPointersOptions, Pointers};

}  // namespace tavro::app
