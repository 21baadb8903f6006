#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/translation_table.h"

namespace tavro::search {

// The byte values allowed at one place of a pattern.
using ByteSet = std::bitset<256>;
// The byte pairs a joined piece stands for, bit b1 * 256 + b2.
using PairSet = std::bitset<65536>;

// The bytes a search text stands for: one set of allowed byte values per
// place, plus, for two bytes that the text pane joins (small kana), the pairs
// they may form and the even file offset their pair must start at.
class Pattern {
 public:
  // How the search text was cut: one piece per table entry or joined pair.
  struct Piece {
    size_t at = 0;                         // first place in the pattern
    bool joined = false;                   // two places, one joined pair
    std::shared_ptr<const PairSet> pairs;  // joined only
  };

  size_t size() const { return allowed_.size(); }
  bool empty() const { return allowed_.empty(); }
  const ByteSet& Allowed(size_t place) const { return allowed_[place]; }
  const std::vector<Piece>& pieces() const { return pieces_; }

  // -1 when a match may begin at any offset; 0 or 1 when it may begin only
  // where offset % 2 equals it (a joined pair lies within one pair).
  int start_parity() const { return start_parity_; }

  // True when every place allows exactly one byte value and no pair is
  // narrower than its two places: the pattern is then just literal().
  bool is_literal() const { return is_literal_; }
  std::span<const uint8_t> literal() const { return literal_; }

  // Whether the size() bytes at `bytes`, lying at file offset `offset`, match.
  bool MatchesAt(const uint8_t* bytes, int64_t offset) const;

  // The pieces in order, for tests and diagnostics: a single-byte piece as
  // its byte values in hexadecimal joined by '|' ("10|30"), a joined piece as
  // its pairs in parentheses ("(2021|4021)"), then " @even" or " @odd" when
  // the start offset is constrained.
  std::string Describe() const;

  // A pattern of single-byte places, one set of allowed byte values each,
  // that may begin at any offset.
  static Pattern OfPlaces(std::vector<ByteSet> places);

 private:
  // Sets is_literal_ and literal_ once the places are known.
  void Finish();

  friend std::optional<Pattern> EncodeSearchText(std::string_view text,
                                                 const table::TranslationTable& table);

  std::vector<ByteSet> allowed_;
  std::vector<Piece> pieces_;
  // Joined pieces whose pairs are not simply every first byte with every
  // second byte; only these need their pair looked up.
  std::vector<Piece> pair_checks_;
  int start_parity_ = -1;
  bool is_literal_ = true;
  std::vector<uint8_t> literal_;
};

// Find does not use this greedy spelling: search::FindShownText looks for the
// text in what the pane shows, also where it begins or ends inside an entry.
// Turns a search text into the bytes that show it in the text pane: from the
// left, the longest piece of the rest that is a table entry (exact, case
// sensitive) or the text of two bytes joined by a small-kana rule; on a tie
// the single entry wins. nullopt when the text cannot be built from such
// pieces, or when its joined pieces would need both an even and an odd start.
// An empty text gives an empty pattern.
std::optional<Pattern> EncodeSearchText(std::string_view text,
                                        const table::TranslationTable& table);

}  // namespace tavro::search
