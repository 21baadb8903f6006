#include "script/insert.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "base/error.h"
#include "base/thread_pool.h"
#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/inserter.h"

namespace tavro::script {

namespace insertion {

void Inserter::Settle(std::vector<files::Change>& edits) {
  GatherSlots();
  for (Slot& slot : slots_) {
    CheckSlot(slot);
    // Packed, every string with pointers goes where the packing puts it.
    if (options_.pack && !slot.failed && !slot.fixed && !slot.strings.empty() &&
        !pointers_.empty()) {
      slot.moves = true;
    }
  }
  CheckOverlaps();
  FindAllowed();
  for (Slot& slot : slots_) {
    CheckWhere(slot);
  }
  CheckSpace();
  if (options_.pack) {
    Pack();
  } else {
    PlaceMoved();
  }
  if (errors_.empty()) {
    MakeEdits(edits);
  }
}

std::vector<InsertError> Inserter::Finish(std::vector<files::Change>& edits,
                                          InsertSummary* summary) {
  Settle(edits);
  if (!errors_.empty()) {
    edits.clear();
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const InsertError& a, const InsertError& b) { return a.line < b.line; });
    return errors_;
  }
  if (summary != nullptr) {
    Summarize(*summary);
  }
  return {};
}

void Inserter::FlushSettled(ChangeSink& sink) {
  // The strings before the first that no string before it reaches, nor
  // shares its offset with, meet no string after in Settle: let go
  // unchanged, they are in offset order. The last stays for Keep.
  size_t cut = 0;
  int64_t reach = std::numeric_limits<int64_t>::min();
  for (size_t k = 0; k + 1 < entries_.size(); ++k) {
    reach = std::max(reach, entries_[k].offset + entries_[k].length);
    if (reach <= entries_[k + 1].offset && entries_[k].offset < entries_[k + 1].offset) {
      cut = k + 1;
    }
  }
  if (cut == 0) {
    return;
  }
  std::vector<Entry> rest(std::make_move_iterator(entries_.begin() + static_cast<ptrdiff_t>(cut)),
                          std::make_move_iterator(entries_.end()));
  entries_.resize(cut);
  std::vector<files::Change> edits;
  Settle(edits);
  for (const files::Change& edit : edits) {
    sink.Add(edit);
  }
  for (const Slot& slot : slots_) {
    CountSlot(slot, settled_changed_, settled_moved_);
  }
  // What stays, its encodings moved to the front.
  std::vector<uint8_t> kept;
  for (Entry& entry : rest) {
    if (!entry.unchanged) {
      const size_t at = kept.size();
      kept.insert(kept.end(), encodings_.begin() + static_cast<ptrdiff_t>(entry.bytes_at),
                  encodings_.begin() + static_cast<ptrdiff_t>(entry.bytes_at + entry.bytes_size));
      entry.bytes_at = at;
    }
  }
  encodings_.assign(kept.begin(), kept.end());
  entries_ = std::move(rest);
  slots_.clear();
  order_.clear();
  rooms_.clear();
  allowed_.clear();
  written_.clear();
}

std::optional<InsertError> PointersPastTheEnd(const PointerTables& pointers, int64_t size) {
  for (const PointerTable& table : pointers.tables) {
    if (table.end() > size || table.offset < 0) {
      return InsertError{.line = 0,
                         .column = 0,
                         .message = "the pointer table " + PointerTableText(table) +
                                    " runs past the end of the file"};
    }
  }
  return std::nullopt;
}

}  // namespace insertion

using insertion::Inserter;
using insertion::PointersPastTheEnd;

namespace {

std::vector<InsertError> InsertParts(const table::TranslationTable& table,
                                     const ScriptSource& script,
                                     const InsertOptions& given,
                                     const files::FileBytes& data,
                                     bool keep_all,
                                     PointerTables& pointers,
                                     std::vector<files::Change>& changes,
                                     std::vector<uint8_t>& written,
                                     ChangeSink* sink,
                                     bool& out_of_order,
                                     InsertSummary* summary) {
  std::vector<ScriptError> parse_errors;
  // The lines before the first string name the pointer tables.
  pointers = {};
  std::string buffer;
  int64_t at = 0;
  const std::string_view preamble = script.Preamble(buffer, at);
  ReadScriptLines(preamble, true, parse_errors, pointers, [](const ScriptString&) {});
  InsertOptions options = given;
  if (options.dumped.empty()) {
    options.dumped = DumpedRanges(preamble);
  }
  at += std::ssize(preamble);
  auto lines = static_cast<int64_t>(std::ranges::count(preamble, '\n'));
  Inserter inserter(table, pointers, options, data);
  if (keep_all) {
    inserter.KeepAll();
  }
  // Each part read and encoded on a thread, then taken on in script order
  // with its lines counted on from those before, as soon as those before it
  // are, while the next are read.
  base::ThreadPool& pool = base::ThreadPool::Shared();
  const auto part_size = static_cast<int64_t>(std::max<size_t>(options.part_size, 1));
  struct Read {
    std::unique_ptr<Inserter> inserter;
    std::vector<ScriptError> errors;
    int64_t lines = 0;
  };
  // What reading a part takes and no more, one for each thread at work:
  // the part's text, where it is not in memory, and an encoder.
  struct Workspace {
    std::string bytes;
    std::optional<Encoder> encoder;
  };
  std::mutex spare_mutex;
  std::vector<std::unique_ptr<Workspace>> spare;
  const int64_t first = at;
  const auto parts = static_cast<size_t>((script.size() - first + part_size - 1) / part_size);
  std::vector<Read> read(2 * pool.threads());
  base::MakeInOrder(
      pool, parts, read,
      [&](size_t k, Read& mine) {
        std::unique_ptr<Workspace> space;
        {
          const std::lock_guard lock(spare_mutex);
          if (!spare.empty()) {
            space = std::move(spare.back());
            spare.pop_back();
          }
        }
        if (!space) {
          space = std::make_unique<Workspace>();
        }
        int64_t begin = 0;
        const int64_t from = first + static_cast<int64_t>(k) * part_size;
        const std::string_view part = script.Part(from, from + part_size, space->bytes, begin);
        mine.lines = static_cast<int64_t>(std::ranges::count(part, '\n'));
        mine.errors.clear();
        if (!mine.inserter) {
          mine.inserter = std::make_unique<Inserter>(table, pointers, options, data);
        }
        mine.inserter->BeginPart(space->encoder);
        if (keep_all) {
          mine.inserter->KeepAll();
        }
        PointerTables named = pointers;  // a part names none
        ReadScriptLines(part, false, mine.errors, named,
                        [&](const ScriptString& string) { mine.inserter->Add(string); });
        const std::lock_guard lock(spare_mutex);
        spare.push_back(std::move(space));
      },
      [&](size_t, Read& part) {
        inserter.Merge(*part.inserter, lines);
        // Settled a few parts at a time: each settling goes over what is kept.
        constexpr size_t kSettleBytes = size_t{1} << 22;
        if (sink != nullptr && inserter.dropping() &&
            (inserter.kept() >= options.settle_strings || inserter.encoded() >= kSettleBytes)) {
          inserter.FlushSettled(*sink);
        }
        for (ScriptError& e : part.errors) {
          e.line += lines;
          parse_errors.push_back(std::move(e));
        }
        lines += part.lines;
      });
  out_of_order = inserter.out_of_order();
  std::vector<InsertError> failures;
  failures.reserve(parse_errors.size());
  for (const ScriptError& e : parse_errors) {
    failures.push_back({.line = e.line, .column = 0, .message = e.message});
  }
  if (const std::optional<InsertError> past = PointersPastTheEnd(pointers, data.size())) {
    failures.push_back(*past);
  } else if (!out_of_order) {
    for (InsertError& e : inserter.Finish(changes, summary)) {
      failures.push_back(std::move(e));
    }
    written = inserter.TakeWritten();
    if (sink != nullptr) {
      for (const files::Change& change : changes) {
        sink->Add(change);
      }
    }
  }
  std::stable_sort(failures.begin(), failures.end(),
                   [](const InsertError& a, const InsertError& b) { return a.line < b.line; });
  return failures;
}

// The script inserted in a pass that lets settled strings go as it reads;
// where a string lies before one already let go, again in a pass that
// keeps them all.
std::vector<InsertError> InsertInPasses(const table::TranslationTable& table,
                                        const ScriptSource& script,
                                        const InsertOptions& options,
                                        const files::FileBytes& data,
                                        PointerTables& pointers,
                                        std::vector<files::Change>& changes,
                                        std::vector<uint8_t>& written,
                                        ChangeSink* sink,
                                        InsertSummary* summary) {
  bool out_of_order = false;
  std::vector<InsertError> errors = InsertParts(table, script, options, data, false, pointers,
                                                changes, written, sink, out_of_order, summary);
  if (out_of_order) {
    if (sink != nullptr) {
      sink->Restart();
    }
    errors = InsertParts(table, script, options, data, true, pointers, changes, written, sink,
                         out_of_order, summary);
  }
  return errors;
}

}  // namespace

std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          const ScriptSource& script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary) {
  return InsertInPasses(table, script, options, data, pointers, changes, written, nullptr, summary);
}

std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          const ScriptSource& script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          ChangeSink& sink,
                                          InsertSummary* summary) {
  std::vector<files::Change> changes;
  std::vector<uint8_t> written;
  return InsertInPasses(table, script, options, data, pointers, changes, written, &sink, summary);
}

std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          std::string_view script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary) {
  const files::FileBytes bytes(
      std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
  const ScriptSource source(bytes.Reader(), bytes.size());
  return InsertScriptText(table, source, options, data, pointers, changes, written, summary);
}

}  // namespace tavro::script
