#include "search/line_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/hex.h"
#include "search/match_check.h"
#include "search/start_bytes.h"
#include "search/text_automaton.h"
#include "view/decode.h"
#include "view/pair_text.h"

namespace tavro::search {

using table::EntryKind;
using table::LineEntry;
using table::LineTable;
using table::TranslationTable;

namespace {

// The tokens of a line-format table found by direct lookup, without their
// texts: for the bytes at a place, the token's length and whether its text
// may hold the first byte of a match (a suffix of the text begins the search
// text, or the text holds all of it).
class LineSteps {
 public:
  // The bytes a step may look at past its place: any key, and the key of a
  // token joined to a one-byte one.
  static constexpr size_t kLook = LineTable::kMaxKeyLength + 1;

  struct Step {
    size_t length;
    bool verify;
  };

  LineSteps(const LineTable& lines, const TextAutomaton& automaton, std::string_view text)
      : lines_(lines), automaton_(automaton), two_(size_t{1} << 16) {
    const std::vector<LineEntry>& entries = lines.entries();
    // A match may begin in a linked token's hex bytes only with one of their characters.
    const bool hex_may_begin =
        std::string_view("<$>0123456789ABCDEF").find(text[0]) != std::string_view::npos;
    bool linked_many = false;            // a linked token of two or more bytes after its key
    std::vector<std::string_view> ones;  // the texts a one-byte token may show
    for (size_t b = 0; b < 256; ++b) {
      const LineEntry* one = lines.OneByte(static_cast<uint8_t>(b));
      if (one == nullptr) {
        ones.push_back(".");
      } else if (one->kind != EntryKind::kLinked) {
        ones.push_back(one->text);
      }
    }
    std::sort(ones.begin(), ones.end());
    ones.erase(std::unique(ones.begin(), ones.end()), ones.end());
    auto bits_of = [&](std::string_view shown, size_t key_length, EntryKind kind) {
      uint32_t bits = static_cast<uint32_t>(key_length);
      if (kind == EntryKind::kLinked) {
        return bits | kSlow | (MayHoldStart(shown) || hex_may_begin ? kVerify : 0);
      }
      bits |= MayHoldStart(shown) ? kVerify : 0;
      if (key_length == 1 && view::MayJoinAsFirst(shown)) {
        bits |= kSlow;
        for (std::string_view second : ones) {
          if (view::PairJoins(shown, second) && MayHoldStart(view::PairText(shown, second))) {
            bits |= kVerify;
          }
        }
      }
      return bits;
    };
    entry_bits_.reserve(entries.size());
    for (const LineEntry& e : entries) {
      entry_bits_.push_back(bits_of(e.text, e.key_length, e.kind));
      linked_many |= e.kind == EntryKind::kLinked && e.linked_count > 1;
    }
    unknown_bits_ = bits_of(".", 1, EntryKind::kPlain);

    for (size_t b1 = 0; b1 < 256; ++b1) {
      const auto first = static_cast<uint8_t>(b1);
      uint32_t* row = &two_[b1 * 256];
      if (!lines.HasKey(first, 2)) {
        std::fill_n(row, 256, ValueOf(lines.OneByte(first)));
        continue;
      }
      for (size_t b2 = 0; b2 < 256; ++b2) {
        const uint8_t pair[] = {first, static_cast<uint8_t>(b2)};
        row[b2] = ValueOf(lines.Match(pair));
      }
    }
    // Two-byte beginnings of longer keys: three-byte keys through a block of
    // the third byte (where none matches, what the first two bytes give),
    // longer ones the full way.
    std::vector<size_t> threes;  // entries of three-byte keys, by key
    std::vector<uint16_t> longer_prefixes;
    for (size_t k = 0; k < entries.size(); ++k) {
      const LineEntry& e = entries[k];
      if (e.key_length == 3) {
        threes.push_back(k);
      } else if (e.key_length > 3) {
        longer_prefixes.push_back(static_cast<uint16_t>(e.key >> (8 * (e.key_length - 2))));
      }
    }
    std::sort(threes.begin(), threes.end(),
              [&entries](size_t x, size_t y) { return entries[x].key < entries[y].key; });
    for (size_t k = 0; k < threes.size();) {
      const auto prefix = static_cast<uint16_t>(entries[threes[k]].key >> 8);
      const size_t block = third_.size() / 256;
      if (block >= kMaxThirdBlocks) {
        two_[prefix] = kSlow | kVerify;
        for (; k < threes.size() && entries[threes[k]].key >> 8 == prefix; ++k) {
        }
        continue;
      }
      third_.resize(third_.size() + 256, two_[prefix]);
      uint32_t* values = &third_[block * 256];
      for (; k < threes.size() && entries[threes[k]].key >> 8 == prefix; ++k) {
        values[entries[threes[k]].key & 255] = entry_bits_[threes[k]];
      }
      const bool verify =
          std::any_of(values, values + 256, [](uint32_t v) { return (v & kVerify) != 0; });
      two_[prefix] = kThird | (verify ? kVerify : 0) | static_cast<uint32_t>(block << 8);
    }
    for (uint16_t prefix : longer_prefixes) {
      two_[prefix] = kSlow | kVerify;
    }

    std::array<bool, 256> may{};
    for (size_t b = 0; b < 256; ++b) {
      for (size_t b2 = 0; b2 < 256 && !may[b]; ++b2) {
        may[b] = (two_[b * 256 + b2] & kVerify) != 0;
      }
      hard_end_[b] = !linked_many;
    }
    starts_.emplace(may);
    // A byte after which a token always ends: one that no longer key holds
    // before its last byte and that cannot begin a joined pair. A linked
    // token's key is never its last byte; one byte linked to it is, whatever
    // its value, but of two or more any byte may stand first.
    for (const LineEntry& e : entries) {
      const size_t inner = e.kind == EntryKind::kLinked ? e.key_length : e.key_length - 1;
      for (size_t k = 0; k < inner; ++k) {
        hard_end_[static_cast<uint8_t>(e.key >> (8 * (e.key_length - 1 - k)))] = false;
      }
    }
    for (size_t b = 0; b < 256; ++b) {
      const LineEntry* one = lines.OneByte(static_cast<uint8_t>(b));
      if (view::MayJoinAsFirst(one == nullptr ? std::string_view(".") : one->text)) {
        hard_end_[b] = false;
      }
      any_hard_end_ |= hard_end_[b];
    }
  }

  const StartBytes& starts() const { return *starts_; }
  // Whether a token of `e` (null: a byte without an entry) is linked, may
  // join or has a longer key, and whether its text may hold a match's first
  // byte, as the steps tell them.
  bool Slow(const LineEntry* e) const { return (ValueOf(e) & kSlow) != 0; }
  bool Verify(const LineEntry* e) const { return (ValueOf(e) & kVerify) != 0; }
  bool any_hard_end() const { return any_hard_end_; }
  bool HardEnd(uint8_t b) const { return hard_end_[b]; }

  // The first place from c on, below `region`, where a token would need a
  // look at its text (or, within kLook of `end`, might), or `region`.
  size_t NextCandidate(const uint8_t* buf, size_t c, size_t region, size_t end) const {
    for (;;) {
      c = starts_->Next(buf, c, region);
      if (c >= region || c + kLook > end || (Value(buf + c) & kVerify) != 0) {
        return c;
      }
      // Where the first bytes are common (a text of such keys), one by one
      // for a while rather than a search for each.
      for (const size_t stop = std::min(region, c + 32); ++c < stop;) {
        if ((*starts_)[buf[c]] && (c + kLook > end || (Value(buf + c) & kVerify) != 0)) {
          return c;
        }
      }
    }
  }

  enum class Check : uint8_t { kNo, kYes, kUnsure };

  // Whether a match begins in the text of the token at buf[c], told from the
  // tokens' texts as the table holds them while they are plain ones in the
  // block: the texts are run through the automaton until a match ends in
  // them or every match still possible begins past the first token's text.
  // kUnsure where a token is linked or joined, has a longer key, or lies
  // near the block's end: the full decode tells then.
  Check Quick(const uint8_t* buf, size_t c, size_t end) const {
    size_t first = SIZE_MAX;  // the first token's text size
    size_t read = 0;          // text bytes run through the automaton
    uint32_t q = 0;
    for (size_t pos = c; pos + kLook <= end;) {
      const LineEntry* e = lines_.Match(std::span(buf + pos, kLook));
      if ((ValueOf(e) & kSlow) != 0) {
        return Check::kUnsure;
      }
      const std::string_view shown = e == nullptr ? std::string_view(".") : e->text;
      for (const char ch : shown) {
        q = automaton_.Next(q, ch);
        ++read;
        if (q == automaton_.size()) {
          return read - q < first ? Check::kYes : Check::kNo;
        }
      }
      first = std::min(first, read);
      if (read - q >= first) {
        return Check::kNo;
      }
      pos += e == nullptr ? 1 : e->key_length;
    }
    return Check::kUnsure;
  }

  // The token at buf[pos], whose first byte is at `offset` in the data; the
  // buffer holds `end` bytes, the data's last when `data_end`.
  Step At(const uint8_t* buf, size_t pos, size_t end, bool data_end, int64_t offset) const {
    if (pos + kLook <= end) {
      const uint32_t v = Value(buf + pos);
      if ((v & kSlow) == 0) {
        return {v & kLength, (v & kVerify) != 0};
      }
    }
    return Slow(std::span(buf + pos, end - pos), data_end, offset);
  }

 private:
  static constexpr uint32_t kLength = 0xF;
  static constexpr uint32_t kVerify = 0x10;        // may hold a match's first byte
  static constexpr uint32_t kSlow = 0x20;          // linked, joined or a longer key: the full way
  static constexpr uint32_t kThird = 0x40;         // the third byte decides: block value >> 8
  static constexpr size_t kMaxThirdBlocks = 1024;  // of 1 KiB each

  uint32_t Value(const uint8_t* p) const {
    uint32_t v = two_[p[0] * 256U + p[1]];
    if ((v & kThird) != 0) {
      v = third_[(v >> 8) * 256 + p[2]];
    }
    return v;
  }

  uint32_t ValueOf(const LineEntry* e) const {
    return e == nullptr ? unknown_bits_
                        : entry_bits_[static_cast<size_t>(e - lines_.entries().data())];
  }

  bool MayHoldStart(std::string_view shown) const {
    bool matched = false;
    return automaton_.Run(0, shown, matched) != 0 || matched;
  }

  // The token worked out as view::Decode does.
  Step Slow(std::span<const uint8_t> rest, bool data_end, int64_t offset) const {
    const LineEntry* e = lines_.Match(rest);
    const std::string_view shown = e == nullptr ? std::string_view(".") : e->text;
    if (e != nullptr && e->kind == EntryKind::kLinked) {
      size_t linked = e->linked_count;
      if (e->key_length + linked > rest.size()) {
        if (!data_end) {
          // Its bytes lie past the block: look at its text to be sure.
          return {e->key_length + linked, true};
        }
        linked = rest.size() - e->key_length;
      }
      bool matched = false;
      uint32_t q = automaton_.Run(0, shown, matched);
      for (uint8_t b : rest.subspan(e->key_length, linked)) {
        const auto escape = base::ByteEscape(b);
        q = automaton_.Run(q, std::string_view(escape.data(), escape.size()), matched);
      }
      return {e->key_length + linked, matched || q != 0};
    }
    const size_t key = e == nullptr ? 1 : e->key_length;
    if (key == 1 && offset % 2 == 0 && rest.size() > 1 && view::MayJoinAsFirst(shown)) {
      const LineEntry* f = lines_.Match(rest.subspan(1));
      if (f == nullptr || (f->key_length == 1 && f->kind != EntryKind::kLinked)) {
        const std::string_view second = f == nullptr ? std::string_view(".") : f->text;
        if (view::PairJoins(shown, second)) {
          return {2, MayHoldStart(view::PairText(shown, second))};
        }
      }
    }
    return {key, MayHoldStart(shown)};
  }

  const LineTable& lines_;
  const TextAutomaton& automaton_;
  std::vector<uint32_t> entry_bits_;  // per entry: key length and the bits above
  uint32_t unknown_bits_ = 1;
  std::vector<uint32_t> two_;    // by the first two bytes
  std::vector<uint32_t> third_;  // blocks of 256 by the third byte
  std::optional<StartBytes> starts_;
  std::array<bool, 256> hard_end_{};
  bool any_hard_end_ = false;
};

// What every spelling of a match has at each of its first bytes: the tokens
// whose texts spell the text from a match's first character on, read from
// the table, their keys' bytes set side by side (a byte without an entry
// shows "." as any byte no one-byte key has). A spelling is followed as far
// as a linked or joined token, whose text the bytes after it decide, or
// kMaxPlaces bytes. Where all spellings share at least two such places, the
// scan looks for the rarest place's bytes at once and checks the others
// around each, before any token is looked at.
class SpellingFilter {
 public:
  static constexpr size_t kMaxPlaces = 16;

  SpellingFilter(const LineTable& lines, const TextAutomaton& automaton, const LineSteps& steps)
      : lines_(lines), automaton_(automaton), steps_(steps) {
    for (size_t b = 0; b < 256; ++b) {
      if (lines.OneByte(static_cast<uint8_t>(b)) == nullptr) {
        unmapped_.set(b);
      }
    }
    // Past the first token a token's text must go on with a match begun in
    // the first: its first byte tells most of them apart. Tokens whose text
    // a join may change, or that have none, are tried always.
    const std::vector<LineEntry>& entries = lines.entries();
    for (size_t k = 0; k <= entries.size(); ++k) {
      const LineEntry* e = k < entries.size() ? &entries[k] : nullptr;
      if (e != nullptr && e->kind == table::EntryKind::kSwitch) {
        continue;
      }
      const std::string_view shown = e == nullptr ? std::string_view(".") : e->text;
      if (shown.empty() || steps.Slow(e)) {
        always_.push_back(e);
      } else {
        by_first_[static_cast<uint8_t>(shown[0])].push_back(e);
      }
    }
    if (automaton.size() > kMaxText) {
      shortest_ = 0;  // no filter
      return;
    }
    seen_.resize(kMaxPlaces * (automaton.size() + 1) * (automaton.size() + 1));
    Extend(0, 0, SIZE_MAX, 0);
    // Too many spellings to follow, or none at all (a match then needs the
    // decode to be sure of it): no filter.
    if (work_ > kMaxWork || shortest_ < 2 || shortest_ > kMaxPlaces) {
      shortest_ = 0;
    }
  }

  // Whether the filter narrows the candidates.
  bool usable() const { return shortest_ >= 2; }

  // Takes for the anchor the place whose bytes are rarest in `sample`.
  void ChooseAnchor(std::span<const uint8_t> sample) {
    std::array<uint64_t, 256> counts{};
    for (const uint8_t b : sample) {
      ++counts[b];
    }
    uint64_t best = UINT64_MAX;
    for (size_t p = 0; p < shortest_; ++p) {
      uint64_t count = 0;
      for (size_t b = 0; b < 256; ++b) {
        count += places_[p].test(b) ? counts[b] + 1 : 0;
      }
      if (count < best) {
        best = count;
        anchor_ = p;
      }
    }
    std::array<bool, 256> may{};
    for (size_t b = 0; b < 256; ++b) {
      may[b] = places_[anchor_].test(b);
      for (size_t p = 0; p < shortest_; ++p) {
        masks_[b] |= static_cast<uint16_t>(places_[p].test(b) ? 1U << p : 0);
      }
    }
    anchor_bytes_.emplace(may);
  }

  // The first place from c on, below `region`, where a match may begin as
  // far as the bytes tell, or `region`; near the buffer's end, where the
  // places lie past it, the steps' own candidates.
  size_t Next(const uint8_t* buf, size_t c, size_t region, size_t end, bool data_end) const {
    const size_t sure_end = end + 1 >= shortest_ ? end + 1 - shortest_ : 0;
    const size_t limit = std::min(region, sure_end);
    const uint32_t all = (1U << shortest_) - 1;
    for (size_t i = c; i < limit; ++i) {
      const size_t a = anchor_bytes_->Next(buf, i + anchor_, limit + anchor_);
      if (a >= limit + anchor_) {
        break;
      }
      i = a - anchor_;
      uint32_t seen = 0;
      for (size_t p = 0; p < shortest_; ++p) {
        seen |= masks_[buf[i + p]] & (1U << p);
      }
      if (seen == all) {
        return i;
      }
    }
    if (data_end || limit >= region) {
      return region;  // no spelling fits in what is left
    }
    return steps_.NextCandidate(buf, std::max(c, limit), region, end);
  }

 private:
  // Tokens tried, all spellings together: a text of many spellings through
  // a large table is left to the steps.
  static constexpr size_t kMaxWork = size_t{1} << 20;
  static constexpr size_t kMaxText = 256;

  void Place(size_t p, const ByteSet& bytes) {
    if (p < kMaxPlaces) {
      places_[p] |= bytes;
    }
  }

  void PlaceKey(const LineEntry* e, size_t p, size_t bytes) {
    if (e == nullptr) {
      Place(p, unmapped_);
      return;
    }
    for (size_t k = 0; k < bytes; ++k) {
      ByteSet one;
      one.set(static_cast<uint8_t>(e->key >> (8 * (e->key_length - 1 - k))));
      Place(p + k, one);
    }
  }

  void Leaf(size_t length) { shortest_ = std::min(shortest_, std::min(length, kMaxPlaces)); }

  // Spellings on from byte place p, the automaton in state q after `read`
  // text bytes, the first token's text `first` bytes long.
  void Extend(uint32_t q, size_t read, size_t first, size_t p) {
    if (p > 0 && p < kMaxPlaces) {
      // What follows depends only on the state, the place and how far the
      // text read has gone past the first token's (less than the state, or
      // the match is dead): each such is followed once.
      const size_t n = automaton_.size() + 1;
      const size_t key = (p * n + q) * n + (read - first);
      if (seen_[key]) {
        return;
      }
      seen_[key] = true;
    }
    work_ += 256 + always_.size();
    if (work_ > kMaxWork) {
      return;
    }
    if (p >= kMaxPlaces) {
      Leaf(p);
      return;
    }
    for (size_t c = 0; c < 256 && work_ <= kMaxWork; ++c) {
      if (by_first_[c].empty()) {
        continue;
      }
      const uint32_t next = automaton_.Next(q, static_cast<char>(c));
      if (p > 0 && next != automaton_.size() && read + 1 - next >= first) {
        continue;  // every text of these ends the match begun in the first token
      }
      work_ += by_first_[c].size();
      for (const LineEntry* e : by_first_[c]) {
        Try(e, q, read, first, p);
      }
    }
    for (const LineEntry* e : always_) {
      Try(e, q, read, first, p);
    }
  }

  // One token of `e` (null: a byte without an entry) at byte place p.
  void Try(const LineEntry* e, uint32_t q, size_t read, size_t first, size_t p) {
    const std::string_view shown = e == nullptr ? std::string_view(".") : e->text;
    if (e != nullptr && e->kind == table::EntryKind::kLinked) {
      // The linked bytes' escapes follow its label: the key is all it tells.
      if (p == 0 ? steps_.Verify(e) : !Through(shown, q, read, first, p).dead) {
        PlaceKey(e, p, e->key_length);
        Leaf(p + e->key_length);
      }
      return;
    }
    Follow(
        shown, q, read, first, p, [&] { PlaceKey(e, p, e == nullptr ? 1 : e->key_length); },
        e == nullptr ? 1 : e->key_length);
    if (steps_.Slow(e)) {
      // A one-byte token that may join the next one into a pair.
      for (size_t b = 0; b < 256; ++b) {
        const LineEntry* second = lines_.OneByte(static_cast<uint8_t>(b));
        const std::string_view second_shown =
            second == nullptr ? std::string_view(".") : std::string_view(second->text);
        if ((second == nullptr || second->kind != table::EntryKind::kLinked) &&
            view::PairJoins(shown, second_shown)) {
          ByteSet one;
          one.set(b);
          Follow(
              view::PairText(shown, second_shown), q, read, first, p,
              [&] {
                PlaceKey(e, p, 1);
                Place(p + 1, one);
              },
              2);
        }
      }
    }
  }

  struct Outcome {
    bool dead = false;  // no match can begin in the first token any more
    bool done = false;  // a match that begins there ends in this text
    uint32_t state = 0;
    size_t read = 0;
    size_t first = 0;
  };

  // The automaton run through a token's text at byte place p.
  Outcome Through(std::string_view shown, uint32_t q, size_t read, size_t first, size_t p) const {
    Outcome o{.state = q, .read = read};
    for (const char ch : shown) {
      o.state = automaton_.Next(o.state, ch);
      ++o.read;
      if (o.state == automaton_.size()) {
        o.done = p == 0 || o.read - o.state < first;
        o.dead = !o.done;
        return o;
      }
    }
    o.first = p == 0 ? o.read : first;
    o.dead = o.read - o.state >= o.first;
    return o;
  }

  template <typename PlaceKeyFn>
  void Follow(std::string_view shown,
              uint32_t q,
              size_t read,
              size_t first,
              size_t p,
              PlaceKeyFn&& place_key,
              size_t key) {
    const Outcome o = Through(shown, q, read, first, p);
    if (o.dead) {
      return;
    }
    place_key();
    if (o.done) {
      Leaf(p + key);
    } else {
      Extend(o.state, o.read, o.first, p + key);
    }
  }

  const LineTable& lines_;
  const TextAutomaton& automaton_;
  const LineSteps& steps_;
  ByteSet unmapped_;
  std::array<std::vector<const LineEntry*>, 256> by_first_;
  std::vector<const LineEntry*> always_;
  std::vector<bool> seen_;  // by place, state and text past the first token
  std::array<ByteSet, kMaxPlaces> places_{};
  size_t shortest_ = SIZE_MAX;
  size_t work_ = 0;
  size_t anchor_ = 0;
  std::array<uint16_t, 256> masks_{};
  std::optional<StartBytes> anchor_bytes_;
};

}  // namespace

SearchResult ScanLines(const TranslationTable& table,
                       std::string_view text,
                       const Reader& reader,
                       const TextRange& range,
                       const base::Progress& progress,
                       size_t block_size) {
  const TextAutomaton automaton(text);
  const LineSteps steps(*table.lines(), automaton, text);
  constexpr size_t kLook = LineSteps::kLook;
  const int64_t sync = std::max<int64_t>(range.decode_from, 0);
  const int64_t length = range.length;
  const size_t capacity = std::max(block_size, 4 * kLook);
  std::vector<uint8_t> block(capacity);
  MatchCheck match_at(table, text, reader, length);
  SpellingFilter filter(*table.lines(), automaton, steps);
  bool anchored = false;
  // A match takes the few bytes of the block a check decodes first.
  const size_t first_look = 16 + 2 * text.size() * table.lines()->max_key_length();

  int64_t offset = sync;  // of block[0], a token boundary
  while (offset < length) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    const bool data_end = got < want || offset + static_cast<int64_t>(got) >= length;
    const uint8_t* buf = block.data();
    // Tokens that begin before `region` are looked at in this block.
    const size_t region = data_end ? got : got - kLook;
    // The boundary at or after `to`, from the last one known or a later one
    // that a byte ending every token shows.
    size_t known = 0;
    auto boundary_from = [&](size_t to) {
      size_t pos = known;
      if (steps.any_hard_end()) {
        for (size_t p = to; p > known; --p) {
          if (steps.HardEnd(buf[p - 1])) {
            pos = p;
            break;
          }
        }
      }
      while (pos < to) {
        pos += steps.At(buf, pos, got, data_end, offset + static_cast<int64_t>(pos)).length;
      }
      return pos;
    };
    if (filter.usable() && !anchored) {
      filter.ChooseAnchor(std::span(buf, std::min<size_t>(got, 4096)));
      anchored = true;
    }
    auto next = [&](size_t from) {
      return anchored ? filter.Next(buf, from, region, got, data_end)
                      : steps.NextCandidate(buf, from, region, got);
    };
    for (size_t c = next(0); c < region; c = next(c)) {
      known = boundary_from(c);
      if (known != c) {
        c = known;  // c lies inside a token
        continue;
      }
      const int64_t at = offset + static_cast<int64_t>(c);
      if (at >= range.report_from && steps.At(buf, c, got, data_end, at).verify) {
        const LineSteps::Check quick = steps.Quick(buf, c, got);
        if (quick == LineSteps::Check::kYes ||
            (quick == LineSteps::Check::kUnsure &&
             match_at(at, first_look, std::span(buf + c, got - c), data_end))) {
          return SearchResult::Found(at);
        }
      }
      ++c;
    }
    if (data_end) {
      break;
    }
    offset += static_cast<int64_t>(boundary_from(region));
    if (!base::GoOn(progress, offset - sync, length - sync)) {
      return SearchResult::Cancelled();
    }
  }
  return SearchResult::NotFound();
}

}  // namespace tavro::search
