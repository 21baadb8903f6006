#include "script/insert.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "base/error.h"
#include "base/thread_pool.h"
#include "base/unicode.h"
#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/encoder.h"
#include "script/string_text.h"
#include "script/unchanged.h"

namespace tavro::script {

namespace {

// What is kept of a string once it is encoded.
struct Entry {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t header_line = 0;
  std::vector<int64_t> pointers;
  // Its text is the one its bytes show: they are written back as they are.
  bool unchanged = false;
  size_t bytes_at = 0;  // its encoding and its end, without padding, in the encodings
  size_t bytes_size = 0;
  bool failed = false;
  bool fixed = false;  // a fixed-length slot, `length` long, padded with `pad`
  uint8_t pad = 0;
};

// One place in the file that the strings at one offset share.
struct Slot {
  int64_t offset = 0;
  int64_t length = 0;
  std::span<const Entry* const> strings;  // in script order
  size_t first = 0;                       // where they are in the order
  bool unchanged = false;
  size_t bytes_at = 0;  // the first one's encoding
  size_t bytes_size = 0;
  bool failed = false;
  bool fixed = false;
  uint8_t pad = 0;
  bool moves = false;
  int64_t new_offset = 0;
  // Its header names another place than its pointers: they follow it.
  bool retargets = false;
  bool no_room = false;  // failed for want of a room its pointers reach
};

// Free bytes that moved strings may take: [cursor, to), the first `from`.
struct Room {
  int64_t from = 0;
  int64_t cursor = 0;
  int64_t to = 0;
  bool freed = false;  // a moved string's old place, which --blank fills
};

class Inserter {
 public:
  Inserter(const table::TranslationTable& table,
           const PointerTables& pointers,
           const InsertOptions& options,
           const files::FileBytes& data)
      : table_(table),
        pointers_(pointers),
        options_(options),
        data_(data),
        read_back_(table),
        dropping_(pointers.empty() && options.space.empty()) {}

  // Encodes the string at once, unless it is as it was, keeping its bytes
  // and where it goes.
  void Add(const ScriptString& string) {
    ++strings_;
    Entry entry{.offset = string.offset,
                .length = string.length,
                .header_line = string.header_line,
                .pointers = string.pointers};
    if (string.slot > 0) {
      entry.length = string.slot;
      entry.fixed = true;
      entry.pad = string.slot_pad;
    }
    const int64_t size = data_.size();
    if (string.offset > size || entry.length > size - string.offset) {
      Fail(entry, "it runs past the end of the file");
      return;
    }
    if (!options_.encode_all && Unchanged(string)) {
      entry.unchanged = true;
      entry.bytes_size = static_cast<size_t>(entry.length);
      Keep(std::move(entry));
      return;
    }
    const ScriptString* text = &string;
    // A string as dumped keeps its layout, also when it is encoded again.
    const bool as_dumped = options_.encode_all && options_.layout.any() && Unchanged(string);
    if (options_.layout.wrap && !as_dumped) {
      ScriptText wrapped;
      if (WrapText(string.text, options_.layout, wrapped)) {
        wrapped_string_ = string;
        wrapped_string_.text = std::move(wrapped);
        text = &wrapped_string_;
        std::string lines;
        AppendTextLines(wrapped_string_.text, "> ", lines);
        wrapped_.push_back({.line = string.header_line, .text = std::move(lines)});
      }
    }
    if (Encode(*text, entry) && (as_dumped || Fits(*text, entry))) {
      entry.bytes_at = encodings_.size();
      entry.bytes_size = out_.size();
      encodings_.insert(encodings_.end(), out_.begin(), out_.end());
    } else {
      entry.failed = true;
    }
    Keep(std::move(entry));
  }

  // Takes on the strings another inserter was given (after those given
  // here), as if they had been given here, their script lines counted on
  // from `lines`.
  void Merge(Inserter&& part, int64_t lines) {
    strings_ += part.strings_;
    const size_t base = encodings_.size();
    encodings_.insert(encodings_.end(), part.encodings_.begin(), part.encodings_.end());
    for (Entry& entry : part.entries_) {
      if (!entry.unchanged) {
        entry.bytes_at += base;
      }
      entry.header_line += lines;
      Keep(std::move(entry));
    }
    for (InsertSummary::Wrapped& w : part.wrapped_) {
      w.line += lines;
      wrapped_.push_back(std::move(w));
    }
    for (InsertError& e : part.errors_) {
      e.line += e.line > 0 ? lines : 0;
      errors_.push_back(std::move(e));
    }
  }

  // Every string is kept (a part's inserter, or a script out of offset order).
  void KeepAll() { dropping_ = false; }
  // Whether a string came before one at a lower offset while strings were
  // let go: what was let go may have mattered, and the script is to be read
  // again with KeepAll.
  bool out_of_order() const { return out_of_order_; }

  std::vector<InsertError> Finish(std::vector<files::Change>& edits, InsertSummary* summary) {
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
    if (!errors_.empty()) {
      std::stable_sort(errors_.begin(), errors_.end(),
                       [](const InsertError& a, const InsertError& b) { return a.line < b.line; });
      return errors_;
    }
    MakeEdits(edits);
    if (summary != nullptr) {
      Summarize(*summary);
    }
    return {};
  }

  // The bytes the changes Finish gave point into.
  std::vector<uint8_t> TakeWritten() { return std::move(written_); }

 private:
  void Fail(const Entry& string, const std::string& message, int64_t line = 0, int64_t column = 0) {
    errors_.push_back({.line = line != 0 ? line : string.header_line,
                       .column = column,
                       .message = "the string at " + OffsetText(string.offset) + ": " + message});
  }

  // The file's bytes [offset, offset + length) cut at its end, valid until
  // the next call with the same `buffer` (two may be in use at once).
  std::span<const uint8_t> Old(int64_t offset, int64_t length, int buffer = 0) const {
    return windows_[buffer].Read(offset, length);
  }

  Encoder& encoder() {
    if (!encoder_) {
      encoder_.emplace(table_);
    }
    return *encoder_;
  }
  uint8_t Pad() {
    if (!pad_) {
      pad_ = options_.pad.value_or(encoder().BlankByte().value_or(0));
    }
    return *pad_;
  }

  // Keeps a string for Finish. A dumped script is in offset order: a string
  // as it was, without pointers or free space in play, that shares no byte
  // or offset with the strings on either side changes nothing and meets no
  // other in Finish, and goes once the string after it is seen.
  void Keep(Entry entry) {
    if (dropping_ && !entries_.empty()) {
      const Entry& last = entries_.back();
      const int64_t last_end = last.offset + last.length;
      if (entry.offset < last.offset) {
        dropping_ = false;
        out_of_order_ = true;
      } else if (last.unchanged && !last.failed && before_end_ <= last.offset &&
                 before_offset_ < last.offset && entry.offset >= last_end &&
                 entry.offset > last.offset) {
        before_offset_ = last.offset;
        before_end_ = last_end;
        entries_.back() = std::move(entry);
        return;
      }
    }
    if (!entries_.empty()) {
      before_offset_ = entries_.back().offset;
      before_end_ = entries_.back().offset + entries_.back().length;
    }
    entries_.push_back(std::move(entry));
  }

  bool Unchanged(const ScriptString& string) const {
    return IsAsInFile(string, Old(string.offset, string.length), table_, read_back_);
  }

  // The text's bytes and then its end, in out_; false after telling why not.
  bool Encode(const ScriptString& string, const Entry& entry) {
    Encoder& encoder = this->encoder();
    encoder.Prefer(Old(string.offset, string.text_length()), string.offset);
    // The end follows the text: the text must not read together with it.
    // Without an end, padding may follow.
    after_.assign(string.end.begin(), string.end.end());
    EncodeFailure failure;
    bool ok = encoder.Encode(string.text, entry.offset, after_, out_, failure, true, {}, {},
                             !string.end.empty());
    if (ok && string.end.empty() && std::ssize(out_) < entry.length) {
      after_.assign(std::min<size_t>(16, static_cast<size_t>(entry.length) - out_.size()),
                    entry.fixed ? entry.pad : Pad());
      ok = encoder.Encode(string.text, entry.offset, after_, out_, failure);
    }
    if (!ok) {
      ReportEncoding(string, entry, failure);
      return false;
    }
    if (!string.end.empty() && EndInside(string, entry)) {
      return false;
    }
    // A text that fills its slot has no end.
    if (!entry.fixed || std::ssize(out_) + std::ssize(string.end) <= entry.length ||
        std::ssize(out_) > entry.length) {
      out_.insert(out_.end(), string.end.begin(), string.end.end());
    }
    return true;
  }

  // Whether the encoded text's lines and boxes fit the layout; tells where
  // they do not.
  bool Fits(const ScriptString& string, const Entry& entry) {
    if (!options_.layout.any()) {
      return true;
    }
    tokens_.Clear();
    view::Decode(table_, out_, entry.offset, std::ssize(out_), view::DataEnd::kHere, tokens_);
    const std::vector<LayoutProblem> problems =
        CheckLayout(tokens_, out_, entry.offset, options_.layout);
    for (const LayoutProblem& problem : problems) {
      const std::vector<ScriptText::Line>& lines = string.text.lines;
      Fail(entry, problem.message,
           problem.text_line < lines.size() ? lines[problem.text_line].script_line : 0);
    }
    return problems.empty();
  }

  // The end is the string's frame: an end code typed inside the text would
  // cut the string short there. Tells where it is and returns true.
  bool EndInside(const ScriptString& string, const Entry& entry) {
    // An end the first table has as an end token ends a string only as
    // one: read through a switched table, its bytes may be text.
    tokens_.Clear();
    view::Decode(table_, string.end, entry.offset, 1, view::DataEnd::kHere, tokens_);
    const bool end_token = !tokens_.empty() && tokens_[0].kind == view::TokenKind::kEnd &&
                           std::cmp_equal(tokens_[0].length, string.end.size());
    tokens_.Clear();
    view::Decode(table_, out_, entry.offset, std::ssize(out_), view::DataEnd::kHere, tokens_);
    const ScriptText& text = string.text;
    for (const view::Token& token : tokens_.list()) {
      const auto at = static_cast<size_t>(token.offset - entry.offset);
      const bool is_end =
          token.kind == view::TokenKind::kEnd ||
          (!end_token &&
           std::ranges::equal(std::span(out_).subspan(at, static_cast<size_t>(token.length)),
                              string.end));
      if (!is_end) {
        continue;
      }
      // Its place in the text: the raw bytes it was typed as, or its text.
      size_t unit = 0;
      const std::string_view shown = tokens_.Text(token);
      for (size_t k = 0; k < text.size(); ++k) {
        const bool raw_end = text.is_raw(k) && static_cast<uint8_t>(text.units[k]) == out_[at];
        if (raw_end || (!shown.empty() && !text.is_raw(k) &&
                        std::string_view(text.units).substr(k).starts_with(shown))) {
          unit = k;
          break;
        }
      }
      const ScriptText::Place place = text.PlaceOf(unit);
      Fail(entry,
           "an end code inside its text; the string's end is in its header, and written after "
           "the text",
           place.line, place.column);
      return true;
    }
    return false;
  }

  void ReportEncoding(const ScriptString& string,
                      const Entry& entry,
                      const EncodeFailure& failure) {
    const ScriptText& text = string.text;
    if (failure.kind == EncodeFailure::Kind::kReadsDifferently) {
      Fail(entry, "no spelling of its text reads back as that text");
      return;
    }
    const ScriptText::Place place = text.PlaceOf(failure.unit);
    size_t pos = failure.unit;
    std::string shown;
    base::AppendUtf8(shown, base::NextChar(text.units, pos));
    Fail(entry, "no entry of the table spells \"" + shown + "\"", place.line, place.column);
  }

  void GatherSlots() {
    order_.reserve(entries_.size());
    slots_.reserve(entries_.size());  // a slot to a string at most, and no moving them as they come
    for (const Entry& entry : entries_) {
      order_.push_back(&entry);
    }
    // Strings at one offset share a slot, in script order. A dumped script
    // is in offset order already.
    auto by_offset = [](const Entry* a, const Entry* b) { return a->offset < b->offset; };
    if (!std::is_sorted(order_.begin(), order_.end(), by_offset)) {
      std::stable_sort(order_.begin(), order_.end(), by_offset);
    }
    for (size_t k = 0; k < order_.size(); ++k) {
      const Entry* string = order_[k];
      if (slots_.empty() || slots_.back().offset != string->offset) {
        Slot slot;
        slot.offset = string->offset;
        slot.length = string->length;
        slot.first = k;
        slot.unchanged = string->unchanged;
        slot.bytes_at = string->bytes_at;
        slot.bytes_size = string->bytes_size;
        slot.fixed = string->fixed;
        slot.pad = string->pad;
        slots_.push_back(slot);
      }
      Slot& slot = slots_.back();
      slot.strings = std::span<const Entry* const>(order_).subspan(slot.first, k + 1 - slot.first);
      slot.failed = slot.failed || string->failed;
      if (slot.length != string->length) {
        Fail(*string, "another header gives it another length (line " +
                          std::to_string(order_[slot.first]->header_line) + ")");
        slot.failed = true;
      }
    }
  }

  std::span<const uint8_t> Bytes(const Entry& entry) const {
    return entry.unchanged
               ? Old(entry.offset, entry.length)
               : std::span<const uint8_t>(encodings_).subspan(entry.bytes_at, entry.bytes_size);
  }
  std::span<const uint8_t> Bytes(const Slot& slot) const { return Bytes(*slot.strings.front()); }

  void CheckSlot(Slot& slot) {
    if (slot.failed || slot.strings.empty()) {
      return;
    }
    for (const Entry* string : slot.strings.subspan(1)) {
      if (!std::ranges::equal(Bytes(*string), Bytes(slot))) {
        Fail(*string, "its text differs from that of the string at line " +
                          std::to_string(slot.strings.front()->header_line) +
                          ", which has the same place");
        slot.failed = true;
        return;
      }
    }
    const auto needed = static_cast<int64_t>(slot.bytes_size);
    if (const int prefix = pointers_.length_prefix();
        prefix > 0 && needed >= int64_t{1} << (8 * prefix)) {
      Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, and a " +
                                      std::to_string(prefix) + "-byte length holds " +
                                      std::to_string((int64_t{1} << (8 * prefix)) - 1) +
                                      " at most");
      slot.failed = true;
      return;
    }
    if (needed <= slot.length) {
      return;
    }
    if (slot.fixed) {
      Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, " +
                                      std::to_string(needed - slot.length) +
                                      " more than its slot of " + std::to_string(slot.length));
      slot.failed = true;
      return;
    }
    if (pointers_.empty()) {
      Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, and only " +
                                      std::to_string(slot.length) + " fit");
      slot.failed = true;
      return;
    }
    slot.moves = true;
  }

  // Strings written in place must not overlap where either changes.
  void CheckOverlaps() {
    std::vector<const Slot*> placed;
    for (const Slot& slot : slots_) {
      if (!slot.failed && !slot.strings.empty() && !slot.moves) {
        placed.push_back(&slot);
      }
    }
    // The slots are in offset order already.
    for (size_t k = 1; k < placed.size(); ++k) {
      const Slot& a = *placed[k - 1];
      const Slot& b = *placed[k];
      if (b.offset < a.offset + a.length && (Changes(a) || Changes(b))) {
        Fail(*b.strings.front(),
             "it overlaps the string at line " + std::to_string(a.strings.front()->header_line));
      }
    }
  }

  bool Changes(const Slot& slot) const {
    return !slot.unchanged && !std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length));
  }

  // The free space must hold no string that stays, nor the pointers, but
  // for one moved there on purpose (its header edited), which the rooms
  // then leave out.
  void CheckSpace() {
    const int prefix = pointers_.length_prefix();
    std::vector<ByteRange> placed;
    for (const FreeSpace& space : options_.space) {
      for (const Slot& slot : slots_) {
        if (slot.moves || slot.strings.empty() || slot.offset - prefix >= space.to ||
            space.from >= slot.offset + slot.length) {
          continue;
        }
        if (slot.retargets) {
          placed.push_back({slot.offset - prefix, slot.offset + slot.length});
        } else {
          Fail(*slot.strings.front(),
               "it lies in the free space " + OffsetText(space.from) + "-" + OffsetText(space.to));
        }
      }
    }
    if (options_.pack) {
      return;
    }
    placed = Merged(std::move(placed));
    for (const FreeSpace& space : options_.space) {
      for (const ByteRange& range : Without({{space.from, space.to}}, placed)) {
        rooms_.push_back({range.from, range.from, range.to, false});
      }
    }
  }

  // The file offset pointer `index` names now, if any.
  std::optional<int64_t> TargetNow(int64_t index) const {
    const auto [table, k] = pointers_.Locate(index);
    std::string why;
    const int64_t value = ReadPointer(*table, k, [this](int64_t at) { return Old(at, 1)[0]; });
    return TargetOf(*table, k, value, data_.size(), &why);
  }

  // Where strings may be written: the ranges the script was dumped from, or
  // for a script that names none, its strings' places and the places their
  // pointers name; and the free space. Merged where they touch.
  void FindAllowed() {
    std::vector<ByteRange> ranges(options_.dumped.begin(), options_.dumped.end());
    const int prefix = pointers_.length_prefix();
    if (options_.dumped.empty()) {
      for (const Slot& slot : slots_) {
        for (const Entry* string : slot.strings) {
          ranges.push_back({string->offset - prefix, string->offset + string->length});
          for (const int64_t pointer : string->pointers) {
            if (const std::optional<int64_t> target = TargetNow(pointer)) {
              ranges.push_back({*target, *target + prefix + string->length});
            }
          }
        }
      }
    }
    for (const FreeSpace& space : options_.space) {
      ranges.push_back({space.from, space.to});
    }
    allowed_ = Merged(std::move(ranges));
  }

  static std::vector<ByteRange> Merged(std::vector<ByteRange> ranges) {
    std::ranges::sort(ranges,
                      [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : ranges) {
      if (!merged.empty() && range.from <= merged.back().to) {
        merged.back().to = std::max(merged.back().to, range.to);
      } else if (range.from < range.to) {
        merged.push_back(range);
      }
    }
    return merged;
  }

  bool Allowed(int64_t from, int64_t to) const {
    const auto after = std::ranges::upper_bound(allowed_, from, {}, &ByteRange::from);
    return after != allowed_.begin() && to <= std::prev(after)->to;
  }

  // A string is written, or its place given to others, only where the
  // script may write; one whose header names another place than its
  // pointers moves there, its pointers following.
  void CheckWhere(Slot& slot) {
    if (slot.failed || slot.strings.empty()) {
      return;
    }
    const int prefix = pointers_.length_prefix();
    for (const Entry* string : slot.strings) {
      for (const int64_t pointer : string->pointers) {
        if (TargetNow(pointer) != slot.offset - prefix) {
          slot.retargets = !slot.moves;
        }
      }
    }
    const bool points_elsewhere = slot.retargets;
    if (!slot.moves && !slot.retargets && !Changes(slot)) {
      return;
    }
    if (!Allowed(slot.offset - prefix, slot.offset + slot.length)) {
      Fail(*slot.strings.front(),
           "its bytes " + OffsetText(slot.offset - prefix) + "-" +
               OffsetText(slot.offset + slot.length) +
               " lie outside the ranges the script was dumped from and the free space (--space)");
      slot.failed = true;
      return;
    }
    if (std::string why; points_elsewhere && !Reaches(slot, slot.offset - prefix, why)) {
      Fail(*slot.strings.front(), "its pointers cannot point at its header's offset: " + why);
      slot.failed = true;
    }
  }

  // Without --pack: each string too long for its place into the first room
  // that holds it.
  void PlaceMoved() {
    for (Slot& slot : slots_) {
      if (!slot.failed && slot.moves) {
        Place(slot);
      }
    }
    if (!short_of_room_) {
      return;
    }
    int64_t needed = 0;
    for (const Slot& slot : slots_) {
      if (slot.moves) {
        needed += static_cast<int64_t>(slot.bytes_size) + pointers_.length_prefix();
      }
    }
    int64_t free = 0;
    for (const Room& room : rooms_) {
      free += room.to - room.from;
    }
    // Whether packing would fit them: tried, then undone.
    const size_t errors = errors_.size();
    std::vector<Slot> placed = slots_;
    std::vector<Room> rooms = std::move(rooms_);
    rooms_.clear();
    for (Slot& slot : slots_) {
      slot.failed = slot.failed && !slot.no_room;
      slot.moves = slot.moves || (!slot.failed && !slot.fixed && !slot.strings.empty());
    }
    Pack(false);
    const bool packed = errors_.size() == errors;
    errors_.resize(errors);
    short_of_room_ = true;
    slots_ = std::move(placed);
    rooms_ = std::move(rooms);
    errors_.push_back({.line = 0,
                       .column = 0,
                       .message = "the strings that move take " + std::to_string(needed) +
                                  " bytes, and " + std::to_string(free) + " were free; " +
                                  (packed ? "--pack fits them" : "even --pack does not fit them")});
  }

  // Every string with pointers written one after another over the places
  // of those strings, merged where they touch, less what stays (strings
  // without pointers, the pointer tables), then over the free space.
  void Pack(bool report = true) {
    const int prefix = pointers_.length_prefix();
    std::vector<ByteRange> places;
    std::vector<ByteRange> kept;
    for (const Slot& slot : slots_) {
      if (!slot.strings.empty()) {
        (slot.moves ? places : kept).push_back({slot.offset - prefix, slot.offset + slot.length});
      }
    }
    for (const PointerTable& table : pointers_.tables) {
      kept.push_back({table.offset, table.end()});
    }
    places = Merged(std::move(places));
    kept = Merged(std::move(kept));
    for (const ByteRange& range : Without(places, kept)) {
      rooms_.push_back({range.from, range.from, range.to, true});
    }
    places.insert(places.end(), kept.begin(), kept.end());
    places = Merged(std::move(places));
    for (const FreeSpace& space : options_.space) {
      for (const ByteRange& range : Without({{space.from, space.to}}, places)) {
        rooms_.push_back({range.from, range.from, range.to, false});
      }
    }
    packing_ = true;
    for (Slot& slot : slots_) {
      if (!slot.failed && slot.moves) {
        Place(slot);
      }
    }
    packing_ = false;
    if (report && short_of_room_) {
      int64_t needed = 0;
      for (const Slot& slot : slots_) {
        if (slot.moves) {
          needed += static_cast<int64_t>(slot.bytes_size) + prefix;
        }
      }
      int64_t free = 0;
      for (const Room& room : rooms_) {
        free += room.to - room.from;
      }
      errors_.push_back({.line = 0,
                         .column = 0,
                         .message = "packed, the strings take " + std::to_string(needed) +
                                    " bytes, and " + std::to_string(free) + " were free"});
    }
  }

  // `ranges` less the bytes of `cut` (both merged, in order).
  static std::vector<ByteRange> Without(const std::vector<ByteRange>& ranges,
                                        const std::vector<ByteRange>& cut) {
    std::vector<ByteRange> out;
    for (ByteRange range : ranges) {
      for (const ByteRange& c : cut) {
        if (c.to <= range.from || c.from >= range.to) {
          continue;
        }
        if (c.from > range.from) {
          out.push_back({range.from, c.from});
        }
        range.from = std::max(range.from, c.to);
        if (range.from >= range.to) {
          break;
        }
      }
      if (range.from < range.to) {
        out.push_back(range);
      }
    }
    return out;
  }

  void Summarize(InsertSummary& summary) const {
    summary = {};
    summary.strings = strings_;
    summary.packed = options_.pack;
    for (const Slot& slot : slots_) {
      if (slot.strings.empty()) {
        continue;
      }
      const auto count = std::ssize(slot.strings);
      const bool changed =
          !slot.unchanged && (std::cmp_not_equal(slot.bytes_size, slot.length) ||
                              !std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length)));
      const bool moved = (slot.moves && slot.new_offset != slot.offset) || slot.retargets;
      summary.changed += changed ? count : 0;
      summary.moved += moved ? count : 0;
    }
    summary.wrapped = wrapped_;
    for (const Room& room : rooms_) {
      if (!room.freed) {
        summary.space.push_back({.range = {room.from, room.to}, .used = room.cursor - room.from});
      }
    }
  }

  // Whether the bytes [from, to) hold a string that stays or a pointer.
  bool HoldsWhatStays(int64_t from, int64_t to) const {
    if (pointers_.Overlaps(from, to)) {
      return true;
    }
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& other) {
      return !other.moves && !other.strings.empty() && other.offset < to &&
             from < other.offset + other.length;
    });
  }

  void Place(Slot& slot) {
    // A counted string takes its length's bytes too, and is pointed at there.
    const int prefix = pointers_.length_prefix();
    const auto needed = static_cast<int64_t>(slot.bytes_size) + prefix;
    // The encoding holds at the parity it was made for.
    const bool keep_parity = encoder().parity_matters();
    std::string unreachable;  // why the last room that had space would not do
    for (Room& room : rooms_) {
      int64_t at = room.cursor;
      if (keep_parity && ((at + prefix) & 1) != (slot.offset & 1)) {
        ++at;
      }
      if (at + needed > room.to) {
        continue;
      }
      // Every pointer to it must reach its new place through its mapping.
      if (std::string why; !Reaches(slot, at, why)) {  // `at`: where a count begins
        unreachable =
            "its pointers cannot point at " + OffsetText(at) + " in the free space: " + why;
        continue;
      }
      room.cursor = at + needed;
      slot.new_offset = at + prefix;
      // Its old place is free for the strings after it.
      const int64_t old = slot.offset - prefix;
      if (!packing_ && !HoldsWhatStays(old, slot.offset + slot.length)) {
        rooms_.push_back({old, old, slot.offset + slot.length, true});
      }
      return;
    }
    slot.no_room = true;
    if (!unreachable.empty()) {
      Fail(*slot.strings.front(), unreachable);
    } else if (packing_) {
      short_of_room_ = true;
      Fail(*slot.strings.front(),
           "it takes " + std::to_string(needed) + " bytes, and packed, no room is left for it");
    } else {
      short_of_room_ = true;
      Fail(*slot.strings.front(),
           "it takes " + std::to_string(needed) + " bytes, " + std::to_string(slot.length) +
               " fit in its place, and " +
               (options_.space.empty() ? std::string("no free space is given (--space)")
                                       : std::string("the free space has no room left")));
    }
    slot.failed = true;
  }

  // The value pointer `index` takes to point at `target`, or nothing with
  // the reason in `why`.
  std::optional<int64_t> NewValue(int64_t index, int64_t target, std::string& why) const {
    const auto [table, k] = pointers_.Locate(index);
    const int64_t old = ReadPointer(*table, k, [this](int64_t at) { return Old(at, 1)[0]; });
    return ValueFor(*table, k, target, old, data_.size(), &why);
  }

  bool Reaches(const Slot& slot, int64_t target, std::string& why) const {
    for (const Entry* string : slot.strings) {
      for (const int64_t pointer : string->pointers) {
        if (!NewValue(pointer, target, why)) {
          why.insert(0, "pointer " + std::to_string(pointer) + ": ");
          return false;
        }
      }
    }
    return true;
  }

  // The bytes to write, by offset: each changed string in its place with its
  // padding, or in the free space with its pointers rewritten, and the
  // blanks of old places left unused. They lie in `written_`, made whole
  // before any change points into it.
  void MakeEdits(std::vector<files::Change>& edits) {
    struct Edit {
      int64_t offset;
      size_t at;  // in written_
      size_t size;
    };
    std::vector<Edit> list;
    auto add = [&](int64_t offset, std::span<const uint8_t> bytes, size_t pad, uint8_t with) {
      list.push_back({offset, written_.size(), bytes.size() + pad});
      written_.insert(written_.end(), bytes.begin(), bytes.end());
      written_.insert(written_.end(), pad, with);
    };
    const int prefix = pointers_.length_prefix();
    // A counted string's new length, little-endian, before its text.
    const auto add_length = [&](int64_t text_offset, size_t length) {
      uint8_t bytes[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
      add(text_offset - prefix, std::span<const uint8_t>(bytes, static_cast<size_t>(prefix)), 0, 0);
    };
    // Its pointers pointed at `target`, those whose value changes.
    const auto add_pointers = [&](const Slot& slot, int64_t target) {
      for (const Entry* string : slot.strings) {
        for (const int64_t pointer : string->pointers) {
          const auto [table, k] = pointers_.Locate(pointer);
          std::string why;
          const int64_t value = *NewValue(pointer, target, why);
          // Byte by byte: a split table's bytes lie apart.
          const std::array<int64_t, 4> at = PointerBytes(*table, k);
          for (int b = 0; b < table->size; ++b) {
            const auto byte = static_cast<uint8_t>(value >> (8 * b));
            const int64_t offset = at[static_cast<size_t>(b)];
            if (Old(offset, 1)[0] != byte) {
              add(offset, std::span<const uint8_t>(&byte, 1), 0, 0);
            }
          }
        }
      }
    };
    for (const Slot& slot : slots_) {
      if (slot.strings.empty()) {
        continue;
      }
      if (!slot.moves) {
        if (Changes(slot)) {
          if (prefix > 0) {
            add_length(slot.offset, slot.bytes_size);
          }
          add(slot.offset, Bytes(slot), static_cast<size_t>(slot.length) - slot.bytes_size,
              slot.fixed ? slot.pad : Pad());
        }
        if (slot.retargets) {
          add_pointers(slot, slot.offset - prefix);
        }
        continue;
      }
      // Packed, a string may land where it was, as it was.
      const bool same = slot.new_offset == slot.offset &&
                        std::cmp_equal(slot.bytes_size, slot.length) &&
                        std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length));
      if (!same) {
        if (prefix > 0) {
          add_length(slot.new_offset, slot.bytes_size);
        }
        add(slot.new_offset, Bytes(slot), 0, 0);
      }
      add_pointers(slot, slot.new_offset - prefix);
    }
    if (options_.blank) {
      for (const Room& room : rooms_) {
        if (room.freed && room.cursor < room.to) {
          add(room.cursor, {}, static_cast<size_t>(room.to - room.cursor), *options_.blank);
        }
      }
    }
    std::sort(list.begin(), list.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    edits.clear();
    for (const Edit& e : list) {
      edits.push_back({e.offset, std::span<const uint8_t>(written_).subspan(e.at, e.size)});
    }
  }

  const table::TranslationTable& table_;
  const PointerTables& pointers_;
  const InsertOptions& options_;
  const files::FileBytes& data_;
  std::optional<Encoder> encoder_;  // made for the first string to encode
  mutable std::array<files::FileWindow, 2> windows_{files::FileWindow(data_),
                                                    files::FileWindow(data_)};
  mutable TextBuilder read_back_;  // a string's old text, to tell whether it changed
  std::optional<uint8_t> pad_;
  std::vector<Slot> slots_;
  std::vector<InsertError> errors_;
  std::vector<Room> rooms_;
  std::vector<ByteRange> allowed_;  // where strings may be written, merged
  bool packing_ = false;
  bool short_of_room_ = false;   // a string found no room
  int64_t strings_ = 0;          // given, also those let go
  ScriptString wrapped_string_;  // a string as wrapping made it
  std::vector<InsertSummary::Wrapped> wrapped_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> after_;
  view::Tokens tokens_;
  std::vector<Entry> entries_;  // in script order
  bool dropping_ = false;       // strings that matter to nothing else may go
  bool out_of_order_ = false;
  int64_t before_offset_ = -1;       // the string before the last one kept: its offset
  int64_t before_end_ = 0;           // and its end
  std::vector<const Entry*> order_;  // by offset
  std::vector<uint8_t> encodings_;
  std::vector<uint8_t> written_;
};

}  // namespace

struct ScriptInserter::Impl : Inserter {
  using Inserter::Inserter;
};

ScriptInserter::ScriptInserter(const table::TranslationTable& table,
                               const PointerTables& pointers,
                               const InsertOptions& options,
                               const files::FileBytes& data)
    : pointers_(pointers), data_size_(data.size()) {
  impl_ = std::make_unique<Impl>(table, pointers_, options, data);
  impl_->KeepAll();  // strings may come in any order
}

ScriptInserter::~ScriptInserter() = default;

void ScriptInserter::Add(const ScriptString& string) {
  impl_->Add(string);
}

namespace {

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

std::vector<InsertError> InsertParts(const table::TranslationTable& table,
                                     const ScriptSource& script,
                                     const InsertOptions& given,
                                     const files::FileBytes& data,
                                     bool keep_all,
                                     PointerTables& pointers,
                                     std::vector<files::Change>& changes,
                                     std::vector<uint8_t>& written,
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
  const int64_t first = at;
  const auto parts = static_cast<size_t>((script.size() - first + part_size - 1) / part_size);
  std::vector<Read> read(2 * pool.threads());
  base::MakeInOrder(
      pool, parts, read,
      [&](size_t k, Read& mine) {
        std::string bytes;
        int64_t begin = 0;
        const int64_t from = first + static_cast<int64_t>(k) * part_size;
        const std::string_view part = script.Part(from, from + part_size, bytes, begin);
        mine.lines = static_cast<int64_t>(std::ranges::count(part, '\n'));
        mine.errors.clear();
        mine.inserter = std::make_unique<Inserter>(table, pointers, options, data);
        mine.inserter->KeepAll();
        PointerTables named = pointers;  // a part names none
        ReadScriptLines(part, false, mine.errors, named,
                        [&](const ScriptString& string) { mine.inserter->Add(string); });
      },
      [&](size_t, Read& part) {
        inserter.Merge(std::move(*part.inserter), lines);
        part.inserter.reset();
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
  }
  std::stable_sort(failures.begin(), failures.end(),
                   [](const InsertError& a, const InsertError& b) { return a.line < b.line; });
  return failures;
}

}  // namespace

std::vector<InsertError> ScriptInserter::Finish(std::vector<files::Change>& edits,
                                                InsertSummary* summary) {
  if (const std::optional<InsertError> past = PointersPastTheEnd(pointers_, data_size_)) {
    return {*past};
  }
  return impl_->Finish(edits, summary);
}

std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          const ScriptSource& script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary) {
  bool out_of_order = false;
  std::vector<InsertError> errors = InsertParts(table, script, options, data, false, pointers,
                                                changes, written, out_of_order, summary);
  if (out_of_order) {
    errors = InsertParts(table, script, options, data, true, pointers, changes, written,
                         out_of_order, summary);
  }
  return errors;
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

void ApplyChanges(std::span<const files::Change> changes, std::vector<uint8_t>& data) {
  for (const files::Change& change : changes) {
    std::ranges::copy(change.bytes, data.begin() + static_cast<std::ptrdiff_t>(change.offset));
  }
}

std::vector<InsertError> InsertScript(const table::TranslationTable& table,
                                      const Script& script,
                                      const InsertOptions& options,
                                      std::vector<uint8_t>& data) {
  std::vector<files::Change> edits;
  std::vector<InsertError> errors;
  {
    const files::FileBytes bytes(data);
    ScriptInserter inserter(table, script.pointers, options, bytes);
    for (const ScriptString& string : script.strings) {
      inserter.Add(string);
    }
    errors = inserter.Finish(edits);
    // The changes point into the inserter: made before it goes.
    ApplyChanges(edits, data);
  }
  return errors;
}

}  // namespace tavro::script
