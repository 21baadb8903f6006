#include "search/pattern.h"

#include <map>

#include "base/hex.h"
#include "base/text.h"
#include "view/pair_text.h"

namespace tavro::search {
namespace {

using table::TranslationTable;

// Pairs worth handing to PairText: only these can be joined. PairText stays
// the judge of whether a rule applies, so what we match is what the pane shows.
bool MayJoin(std::string_view t1, std::string_view t2) {
  using base::EqualsIgnoreCase;
  return EqualsIgnoreCase(t1, "<small tsu>") || EqualsIgnoreCase(t2, "<small ya>") ||
         EqualsIgnoreCase(t2, "<small yu>") || EqualsIgnoreCase(t2, "<small yo>");
}

// The texts of all joined pairs, each with the pairs that show it. A byte
// with an empty entry takes part in no piece, so none of its pairs is here.
std::map<std::string, std::shared_ptr<PairSet>> JoinedPieces(const TranslationTable& table) {
  std::map<std::string, std::shared_ptr<PairSet>> joined;
  for (int b1 = 0; b1 < 256; ++b1) {
    if (table.Entry(static_cast<uint8_t>(b1)).empty()) {
      continue;
    }
    const std::string t1(view::ByteText(table, static_cast<uint8_t>(b1)));
    for (int b2 = 0; b2 < 256; ++b2) {
      const std::string_view t2 = view::ByteText(table, static_cast<uint8_t>(b2));
      if (table.Entry(static_cast<uint8_t>(b2)).empty() || !MayJoin(t1, t2)) {
        continue;
      }
      std::string shown = view::PairText(t1, t2);
      if (shown == t1 + std::string(t2)) {
        continue;  // no rule applied: the pane shows the two entries side by side
      }
      auto& pairs = joined[shown];
      if (!pairs) {
        pairs = std::make_shared<PairSet>();
      }
      pairs->set(static_cast<size_t>(b1 * 256 + b2));
    }
  }
  return joined;
}

}  // namespace

bool Pattern::MatchesAt(const uint8_t* bytes, int64_t offset) const {
  if (start_parity_ >= 0 && (offset & 1) != start_parity_) {
    return false;
  }
  for (size_t i = 0; i < allowed_.size(); ++i) {
    if (!allowed_[i].test(bytes[i])) {
      return false;
    }
  }
  for (const Piece& piece : pair_checks_) {
    if (!piece.pairs->test(static_cast<size_t>(bytes[piece.at] * 256 + bytes[piece.at + 1]))) {
      return false;
    }
  }
  return true;
}

std::string Pattern::Describe() const {
  std::string out;
  for (const Piece& piece : pieces_) {
    if (!out.empty()) {
      out += ' ';
    }
    std::string items;
    if (piece.joined) {
      for (int pair = 0; pair < 65536; ++pair) {
        if (piece.pairs->test(static_cast<size_t>(pair))) {
          items += (items.empty() ? "" : "|") + base::Hex2(pair >> 8) + base::Hex2(pair & 255);
        }
      }
      out += "(" + items + ")";
    } else {
      for (int b = 0; b < 256; ++b) {
        if (allowed_[piece.at].test(static_cast<size_t>(b))) {
          items += (items.empty() ? "" : "|") + base::Hex2(b);
        }
      }
      out += items;
    }
  }
  if (start_parity_ >= 0) {
    out += start_parity_ == 0 ? " @even" : " @odd";
  }
  return out;
}

void Pattern::Finish() {
  is_literal_ = pair_checks_.empty();
  for (const ByteSet& bytes : allowed_) {
    if (bytes.count() != 1) {
      is_literal_ = false;
      break;
    }
  }
  literal_.clear();
  if (is_literal_) {
    for (const ByteSet& bytes : allowed_) {
      for (size_t b = 0; b < 256; ++b) {
        if (bytes.test(b)) {
          literal_.push_back(static_cast<uint8_t>(b));
          break;
        }
      }
    }
  }
}

Pattern Pattern::OfPlaces(std::vector<ByteSet> places) {
  Pattern pattern;
  for (size_t at = 0; at < places.size(); ++at) {
    pattern.pieces_.push_back({at, false, nullptr});
  }
  pattern.allowed_ = std::move(places);
  pattern.Finish();
  return pattern;
}

std::optional<Pattern> EncodeSearchText(std::string_view text, const TranslationTable& table) {
  Pattern pattern;
  if (text.empty()) {
    return pattern;
  }

  // Bytes grouped by their entry: equal entries are one piece that any of
  // them matches.
  std::map<std::string_view, ByteSet> entries;
  for (int b = 0; b < 256; ++b) {
    const std::string& entry = table.Entry(static_cast<uint8_t>(b));
    if (!entry.empty()) {
      entries[entry].set(static_cast<size_t>(b));
    }
  }
  const auto joined = JoinedPieces(table);

  size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    const ByteSet* best_entry = nullptr;
    size_t entry_length = 0;
    for (const auto& [entry, bytes] : entries) {
      if (entry.size() > entry_length && rest.starts_with(entry)) {
        best_entry = &bytes;
        entry_length = entry.size();
      }
    }
    const std::shared_ptr<PairSet>* best_pair = nullptr;
    size_t pair_length = 0;
    for (const auto& [shown, pairs] : joined) {
      if (shown.size() > pair_length && rest.starts_with(shown)) {
        best_pair = &pairs;
        pair_length = shown.size();
      }
    }

    const size_t at = pattern.allowed_.size();
    if (best_entry != nullptr && entry_length >= pair_length) {
      pattern.allowed_.push_back(*best_entry);
      pattern.pieces_.push_back({at, false, nullptr});
      pos += entry_length;
    } else if (best_pair != nullptr) {
      const PairSet& pairs = **best_pair;
      ByteSet first, second;
      for (size_t pair = 0; pair < pairs.size(); ++pair) {
        if (pairs.test(pair)) {
          first.set(pair >> 8);
          second.set(pair & 255);
        }
      }
      pattern.allowed_.push_back(first);
      pattern.allowed_.push_back(second);
      Pattern::Piece piece{at, true, *best_pair};
      pattern.pieces_.push_back(piece);
      if (pairs.count() != first.count() * second.count()) {
        pattern.pair_checks_.push_back(piece);
      }
      // The pair's first byte must sit at an even offset: start + at is even.
      const int parity = static_cast<int>(at & 1);
      if (pattern.start_parity_ >= 0 && pattern.start_parity_ != parity) {
        return std::nullopt;
      }
      pattern.start_parity_ = parity;
      pos += pair_length;
    } else {
      return std::nullopt;
    }
  }

  pattern.Finish();
  return pattern;
}

}  // namespace tavro::search
