#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/read_data.h"
#include "table/translation_table.h"
#include "view/decode.h"

namespace tavro::view {

// Where the tokens of a decode of the whole data, from its first byte, lie
// near any offset, without decoding all that comes before it.
//
// From any token start (and the table it is read through, in a file of
// several) the decode goes on to one next start: the starts form chains, and
// two chains that meet go on as one. The decode from the data's
// first byte is one chain, and it has a start among any `M` bytes in a row,
// M being the longest a token can be. So the chains begun at each of the M
// bytes from some place before the offset all carry the true one; once they
// have all met, at a start before the offset, that start is the true one
// (with switches, chains begin in every state the switches can leave). If
// they have not, the place is taken four times as far back, and so on down
// to the data's first byte. Most tables meet within a few tokens; a table
// whose keys are all two bytes long, over text that never has a byte no key
// matches, may not meet at all, and then the search goes as far back as its
// budget lets it. Starts found are kept, so that a page near one is found at
// once; a change to the data drops those it may move.
class TokenStarts {
 public:
  struct Found {
    int64_t start = 0;   // the first byte of the token that holds the offset
    bool exact = false;  // false: past the budget, the decode from the budget's reach
    DecodeState state;   // where that token is read, in a file of several tables
  };

  // Looks back at most this far before the offset, unless `budget` says more.
  static constexpr int64_t kNoLimit = INT64_MAX;

  // The token that holds the byte at `offset` (0 <= offset < `length`, the
  // data's size) in the decode of the data from its start.
  // The data's first byte is read in `first` (by default no switch in force).
  Found TokenHolding(const table::TranslationTable& table,
                     const base::ReadData& read,
                     int64_t length,
                     int64_t offset,
                     int64_t budget = kNoLimit,
                     const DecodeState& first = {});

  // The data from `offset` on may have changed: the starts it may move go.
  void ForgetFrom(int64_t offset, const table::TranslationTable& table);
  void Forget() {
    known_.clear();
    guessed_.clear();
  }

 private:
  // By offset: the starts found, and where the decodes begun past the budget
  // put one (a guess, which the next page near it goes on from).
  std::vector<Found> known_;
  std::vector<Found> guessed_;
  // The states a chain may begin in, for the table of that version.
  std::vector<DecodeState> states_;
  bool every_state_ = true;
  uint64_t states_version_ = 0;
  // Room a search works in, kept for the next.
  std::vector<uint8_t> scratch_bytes_;
  std::vector<std::vector<DecodeState>> scratch_ring_;
};

}  // namespace tavro::view
