#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/script_format.h"
#include "table/translation_table.h"
#include "view/decode.h"

namespace tavro::script {

struct EncodeFailure;

// Turns script text back into bytes through the tables of a file whose
// switch entries choose between them: the shortest bytes, switches
// included, whose decoding from the state the text begins in gives exactly
// that text. A dynamic programme over the text and the states the switches
// can leave (view::PossibleStates): at each place, in each state, every
// entry of that state's table whose text begins there, every switch (whose
// label, often none, is its text), and the return from a switch read until
// bytes its table lacks. The result is decoded back to confirm it.
class SwitchEncoder {
 public:
  explicit SwitchEncoder(const table::TranslationTable& table);

  // The text begins where `start` stands and must end where `finish` does,
  // so that the bytes after it (`after`) read as they did (with none, in
  // any); or, with
  // `after_ends`, in any state that reads `after` as an end of its own: an
  // end token, or the one byte that a dump's end byte is in any table.
  // A raw byte is read in the state the text before it leaves; of the
  // states a text may leave, one that reads raw bytes as no text is taken
  // first, so that they read back as bytes.
  bool Encode(const ScriptText& text,
              int64_t offset,
              std::span<const uint8_t> after,
              const view::DecodeState& start,
              const view::DecodeState& finish,
              bool after_ends,
              std::vector<uint8_t>& out,
              EncodeFailure& failure);

 private:
  struct Piece {
    const table::LineEntry* entry = nullptr;
    std::vector<uint8_t> key;
  };
  // What was chosen at a place and state: a piece, a raw run, or a return.
  struct Choice {
    int32_t piece = -1;  // into pieces_[table]; kRaw; kReturn
    int32_t next = -1;   // the state after it, into states_
  };
  static constexpr int32_t kRaw = -2;
  static constexpr int32_t kReturn = -3;

  // A piece chosen: its table above the 20 bits of its index.
  static int32_t Encoded(uint16_t table, int32_t id) { return int32_t{table} << 20 | id; }
  // Where a piece's bytes begin in the encoding, and its table (-1 for raw).
  struct Placed {
    size_t at = 0;
    int32_t table = -1;
  };
  int32_t StateIndex(const view::DecodeState& state) const;
  // Whether `after`, read in `state`, is an end of its own.
  bool EndsIn(const view::DecodeState& state, std::span<const uint8_t> after) const;
  // Whether reading `piece` through `reading`'s table, from `state`, returns
  // from the switches above it: none of their tables has its bytes.
  bool Returns(const view::DecodeState& state,
               const view::DecodeState& reading,
               const Piece& piece) const;
  bool ReadsBack(int64_t offset,
                 std::span<const uint8_t> after,
                 const view::DecodeState& start,
                 const view::DecodeState& finish,
                 const std::vector<uint8_t>& out,
                 const std::vector<Placed>& pieces);

  const table::TranslationTable& table_;
  std::vector<view::DecodeState> states_;
  // By table: its pieces, and those whose text begins with each byte.
  std::vector<std::vector<Piece>> pieces_;
  std::vector<std::array<std::vector<int32_t>, 256>> by_first_;
  std::vector<std::vector<int32_t>> silent_;  // switches without a label, by table
  std::vector<int64_t> best_;
  std::vector<Choice> choice_;
};

}  // namespace tavro::script
