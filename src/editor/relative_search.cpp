#include "editor/relative_search.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/text.h"
#include "editor/edited_files.h"
#include "editor/navigation.h"
#include "editor/set_table.h"
#include "files/copy.h"
#include "files/same_file.h"
#include "relsearch/scan.h"
#include "relsearch/table_text.h"
#include "relsearch/word.h"
#include "search/scanner.h"
#include "view/page_layout.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kNotFound = "NOT FOUND!";
constexpr std::string_view kDefaultTableName = "relative.tbl";

// The unit typed: 8, 16le or 16be in either case, blanks around ignored;
// empty means 8.
std::optional<relsearch::Unit> ParseUnitAnswer(std::string_view answer) {
  answer = base::Trimmed(answer);
  return answer.empty() ? relsearch::Unit::k8 : relsearch::UnitNamed(answer, true);
}

struct Hits {
  std::vector<relsearch::Hit> list;
  bool cancelled = false;
  bool more = false;  // stopped at kMostRelativeHits
};

Hits ScanWorkingCopy(State& s,
                     const relsearch::Word& word,
                     relsearch::Unit unit,
                     const ProgressTiming& timing) {
  Hits hits;
  Progress progress(s, "Searching", " (Esc stops)", timing);
  const relsearch::ScanEnd end = relsearch::ScanRelative(
      word, unit, search::ReaderOf(s.working_copy), view::PageStart(s.page_number),
      s.working_copy.Length(),
      [&hits](const relsearch::Hit& hit) {
        if (hits.list.size() == kMostRelativeHits) {
          hits.more = true;
          return false;
        }
        hits.list.push_back(hit);
        return true;
      },
      progress.callback());
  hits.cancelled = end == relsearch::ScanEnd::kCancelled;
  return hits;
}

// Asks for a name, writes the table that `hit` implies under it and loads it.
// False when no table was made: the box cancelled, the replacement declined,
// or a failure, which is told.
bool MakeTable(State& s,
               const relsearch::Word& word,
               relsearch::Unit unit,
               const relsearch::Hit& hit) {
  const std::string name = s.boxes.Input("Save the table as...", kProductTitle, kDefaultTableName);
  if (name.empty()) {
    return false;
  }
  if (const std::optional<files::FileStatus> st = files::StatusOf(name)) {
    // A folder is no file to replace: told before any question.
    if (!st->regular()) {
      s.boxes.Message(base::NotRegularFileMessage(name, st->mode));
      return false;
    }
    if (const std::optional<std::string> edited = EditedFileAt(s, name)) {
      s.boxes.Message(name + " is " + *edited + ":\rno table made.");
      return false;
    }
    if (!s.boxes.Ask(name + " exists. Replace it?")) {
      return false;
    }
  }
  try {
    files::WriteWholeFile(name, relsearch::MakeTableText(word, unit, hit));
  } catch (const base::RuntimeError& error) {
    s.boxes.Message(error.what());
    return false;
  }
  return UseTableFile(s, name);
}

}  // namespace

void TransRelative(State& s, const ProgressTiming& timing) {
  const std::string answer = s.boxes.Input(
      "Relative search for (letters of one alphabet or kana; ? or a blank for any)...",
      kProductTitle);
  if (answer.empty()) {
    return;
  }
  const relsearch::ParsedWord parsed = relsearch::ParseWord(answer);
  if (!parsed.word) {
    s.boxes.Message(parsed.error);
    return;
  }
  // Plain kana are looked for in both kana orders.
  std::vector<relsearch::Word> words = {*parsed.word};
  words.insert(words.end(), parsed.also.begin(), parsed.also.end());
  const std::optional<relsearch::Unit> unit =
      ParseUnitAnswer(s.boxes.Input("Unit: 8, 16le or 16be (empty for 8)...", kProductTitle));
  if (!unit) {
    s.boxes.Message("The unit is 8, 16le or 16be");
    return;
  }
  if (!s.working_copy.is_open()) {
    s.boxes.Message(kNotFound);
    return;
  }

  // Each hit with the reading it is of, in file order.
  std::vector<std::pair<relsearch::Hit, size_t>> found;
  bool more = false;
  for (size_t w = 0; w < words.size(); ++w) {
    const Hits hits = ScanWorkingCopy(s, words[w], *unit, timing);
    if (hits.cancelled) {
      return;  // the user stopped it and knows
    }
    more = more || hits.more;
    for (const relsearch::Hit& hit : hits.list) {
      found.emplace_back(hit, w);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
  if (found.size() > kMostRelativeHits) {
    found.resize(kMostRelativeHits);
    more = true;
  }
  if (found.empty()) {
    s.boxes.Message(kNotFound);
    return;
  }

  std::vector<std::string> lines;
  lines.reserve(found.size());
  for (const auto& [hit, w] : found) {
    lines.push_back(relsearch::HitText(hit, words[w], *unit));
  }
  const std::string title = (more ? "First " : "") + std::to_string(found.size()) +
                            (found.size() == 1 ? " hit of " : " hits of ") + answer;
  size_t selected = 0;
  for (;;) {
    const std::optional<host::Boxes::ListPick> pick =
        s.boxes.List(title, lines, "Enter: go to  T: make a table  Esc", "T", selected);
    if (!pick) {
      return;
    }
    const auto& [hit, w] = found[pick->index];
    // A table not made (a name not given, a failure told) is back to the list.
    if (pick->key == 'T' && !MakeTable(s, words[w], *unit, hit)) {
      selected = pick->index;
      continue;
    }
    PlaceCursor(s, hit.offset);
    return;
  }
}

}  // namespace tavro::editor
