#include "pointers/finder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pointers/finding.h"
#include "script/pointer_maps.h"

// Finding pointer tables: the ways tried, their runs, one reading a table.

namespace tavro::pointers {

namespace {

using script::PointerMap;
using Kind = PointerMap::Kind;

// How many ways are read at once (each keeps a bit a byte of the file).
constexpr size_t kWaysAtOnce = 8;

void GoOn(const FinderOptions& options, size_t done, size_t total) {
  if (!base::GoOn(options.progress, static_cast<int64_t>(done), static_cast<int64_t>(total))) {
    throw FinderError("stopped");
  }
}

}  // namespace

std::vector<Candidate> FindPointerTables(const table::TranslationTable& table,
                                         std::span<const uint8_t> data,
                                         const FinderOptions& options) {
  const std::vector<uint8_t>& ends = options.end_bytes;
  const StringStarts starts(table, data, ends, options.any_bytes);
  if (starts.list().empty()) {
    throw FinderError(
        "no string ends in the file: the table has no end entry (/XX) that the file holds; "
        "give the end byte with --end XX");
  }
  const auto n = static_cast<int64_t>(data.size());
  const std::optional<Kind> named = HeaderMap(data);
  const std::vector<Way> ways = Ways(options, Maps(options, named), n);
  base::ThreadPool& pool = base::ThreadPool::Shared();
  // Linear ways without a base get the bases the values vote for.
  std::vector<Way> open;
  std::vector<Way> scanned;
  for (const Way& way : ways) {
    (script::FormOf(way.map.kind).name.empty() && !options.map ? open : scanned).push_back(way);
  }
  // The steps told: the starts, the bases, then each batch of ways.
  GoOn(options, 1, 3);
  const std::vector<Way> with_bases = WithBases(data, starts, open, pool);
  scanned.insert(scanned.end(), with_bases.begin(), with_bases.end());
  const size_t batches = (scanned.size() + kWaysAtOnce - 1) / kWaysAtOnce;
  std::vector<Candidate> all;
  for (size_t batch = 0; batch < scanned.size(); batch += kWaysAtOnce) {
    GoOn(options, 2 + batch / kWaysAtOnce, 2 + batches);
    const std::span<const Way> ways_now =
        std::span(scanned).subspan(batch, std::min(kWaysAtOnce, scanned.size() - batch));
    std::vector<std::vector<uint64_t>> lands(ways_now.size());
    for (std::vector<uint64_t>& bits : lands) {
      bits.assign(static_cast<size_t>(n / 64 + 2), 0);
    }
    ScanContiguous(data, starts, ways_now, options.min_run, pool, lands, all);
    ScanStrided(data, starts, ways_now, options.min_run, pool, lands, all);
  }
  ScanSplit(data, starts, scanned, options.min_run, !options.map, pool, all);
  for (Candidate& c : all) {
    // The header is named only where it is not the one found.
    if (options.header) {
      c.table.header = options.header;
    }
  }
  std::vector<Candidate> listed = OnePerTable(std::move(all), named, options.most);
  for (Candidate& c : listed) {
    if (!options.map) {
      NameBank(c, named, data);
    }
    if (options.described) {
      Describe(c, table, data, ends, options.any_bytes);
    }
  }
  return listed;
}

}  // namespace tavro::pointers
