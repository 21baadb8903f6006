#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "files/write_changes.h"
#include "script/encoder.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "script/string_text.h"
#include "table/translation_table.h"
#include "view/token_starts.h"

// The inserter's parts, each in a file of its own: the strings taken in and
// encoded, gathered at their places and checked, moved or packed into free
// rooms, their pointers rewritten, and the changes made of it all.

namespace tavro::script::insertion {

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

// Takes the strings of a script and places them: InsertScriptText gives
// each part of a script one, and merges them in script order.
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
        dropping_(pointers.empty() && options.space.empty()) {
    FindEndStarts();
  }

  // Encodes the string at once, unless it is as it was, keeping its bytes
  // and where it goes.
  void Add(const ScriptString& string);

  // Takes on the strings another inserter was given (after those given
  // here), as if they had been given here, their script lines counted on
  // from `lines`.
  void Merge(Inserter& part, int64_t lines);

  // Every string is kept (a script out of offset order).
  void KeepAll() { dropping_ = false; }
  // Forgets the strings taken, to take a part of a script, its first string
  // kept whatever it is: the string before it, which decides whether it may
  // go, is in the part before. The memory stays for the next part. Encodes
  // through `encoder` (of the same table) until the next call: the caller
  // keeps one for each thread, as making one takes longer than a part.
  void BeginPart(std::optional<Encoder>& encoder);
  // Whether a string came before one at a lower offset while strings were
  // let go: what was let go may have mattered, and the script is to be read
  // again with KeepAll.
  bool out_of_order() const { return out_of_order_; }

  // Places the strings and gives the changes to make, by offset, or every
  // failure in script order and no change.
  std::vector<InsertError> Finish(std::vector<files::Change>& edits, InsertSummary* summary);

  // Whether strings are let go as they come: then those that no string
  // after them can meet may be settled before the script is read to its end.
  bool dropping() const { return dropping_; }
  // Settles those strings and gives their changes to `sink`, by offset,
  // while none has failed so far; their failures wait for Finish.
  void FlushSettled(ChangeSink& sink);
  // The strings taken and kept, and the bytes of their encodings: what
  // FlushSettled would let go.
  size_t kept() const { return entries_.size(); }
  size_t encoded() const { return encodings_.size(); }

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
  // Pointers are read through a buffer of their own: read through the one
  // of the strings they name, each would read the window of the file
  // around it anew.
  static constexpr int kPointerWindow = 1;
  std::span<const uint8_t> Old(int64_t offset, int64_t length, int buffer = 0) const {
    return windows_[buffer].Read(offset, length);
  }
  std::span<const uint8_t> Bytes(const Entry& entry) const {
    return entry.unchanged
               ? Old(entry.offset, entry.length)
               : std::span<const uint8_t>(encodings_).subspan(entry.bytes_at, entry.bytes_size);
  }
  std::span<const uint8_t> Bytes(const Slot& slot) const { return Bytes(*slot.strings.front()); }

  // Taking strings in (insert_read.cpp).
  // Keeps a string for Finish. A dumped script is in offset order: a string
  // as it was, without pointers or free space in play, that shares no byte
  // or offset with the strings on either side changes nothing and meets no
  // other in Finish, and goes once the string after it is seen.
  void Keep(Entry entry);
  bool Unchanged(const ScriptString& string);

  // Encoding a string (insert_encode.cpp).
  Encoder& encoder();
  uint8_t Pad();
  // The text's bytes and then its end, in out_; false after telling why not.
  bool Encode(const ScriptString& string, const Entry& entry);
  // Whether the encoded text's lines and boxes fit the layout; tells where
  // they do not.
  bool Fits(const ScriptString& string, const Entry& entry);
  // The end is the string's frame: an end code typed inside the text would
  // cut the string short there. Tells where it is and returns true.
  bool EndInside(const ScriptString& string, const Entry& entry);
  // The first bytes of the tables' end codes, which any end read inside a
  // text begins with, or the string's own end.
  void FindEndStarts();
  void ReportEncoding(const ScriptString& string, const Entry& entry, const EncodeFailure& failure);

  // The strings at their places, and where they may be written (insert_slots.cpp).
  void GatherSlots();
  void CheckSlot(Slot& slot);
  // Strings written in place must not overlap where either changes.
  void CheckOverlaps();
  bool Changes(const Slot& slot) const;
  // The free space must hold no string that stays, nor the pointers, but
  // for one moved there on purpose (its header edited), which the rooms
  // then leave out.
  void CheckSpace();
  // Where strings may be written: the ranges the script was dumped from, or
  // for a script that names none, its strings' places and the places their
  // pointers name; and the free space. Merged where they touch.
  void FindAllowed();
  bool Allowed(int64_t from, int64_t to) const;
  // A string is written, or its place given to others, only where the
  // script may write; one whose header names another place than its
  // pointers moves there, its pointers following.
  void CheckWhere(Slot& slot);

  // Strings moved into free rooms, or packed (insert_rooms.cpp).
  static std::vector<ByteRange> Merged(std::vector<ByteRange> ranges);
  // Without --pack: each string too long for its place into the first room
  // that holds it.
  void PlaceMoved();
  // Every string with pointers written one after another over the places
  // of those strings, merged where they touch, less what stays (strings
  // without pointers, the pointer tables), then over the free space.
  void Pack(bool report = true);
  // `ranges` less the bytes of `cut` (both merged, in order).
  static std::vector<ByteRange> Without(const std::vector<ByteRange>& ranges,
                                        const std::vector<ByteRange>& cut);
  // Whether the bytes [from, to) hold a string that stays or a pointer,
  // told from what FindWhatStays found of the strings.
  bool HoldsWhatStays(int64_t from, int64_t to) const;
  // The strings that stay, by offset, each with the furthest end of those
  // up to it: a moved string's old place is free only where none reaches.
  void FindWhatStays();
  void Place(Slot& slot);

  // What pointers name, now and once a string moves (insert_pointers.cpp).
  // The file offset pointer `index` names now, if any.
  std::optional<int64_t> TargetNow(int64_t index) const;
  // The value pointer `index` takes to point at `target`, or nothing with
  // the reason in `why`.
  std::optional<int64_t> NewValue(int64_t index, int64_t target, std::string& why) const;
  bool Reaches(const Slot& slot, int64_t target, std::string& why) const;

  // The strings kept gathered into slots, checked and placed, and their
  // edits made when nothing has failed so far.
  void Settle(std::vector<files::Change>& edits);

  // The changes to make and the summary (insert_changes.cpp).
  void Summarize(InsertSummary& summary) const;
  // Adds the slot's strings to those changed and those moved.
  void CountSlot(const Slot& slot, int64_t& changed, int64_t& moved) const;
  // The bytes to write, by offset: each changed string in its place with its
  // padding, or in the free space with its pointers rewritten, and the
  // blanks of old places left unused. They lie in `written_`, made whole
  // before any change points into it.
  void MakeEdits(std::vector<files::Change>& edits);

  const table::TranslationTable& table_;
  const PointerTables& pointers_;
  const InsertOptions& options_;
  const files::FileBytes& data_;
  std::optional<Encoder> own_encoder_;
  // Made for the first string to encode: own_encoder_ or a part's.
  std::optional<Encoder>* encoder_ = &own_encoder_;
  mutable std::array<files::FileWindow, 2> windows_{files::FileWindow(data_),
                                                    files::FileWindow(data_)};
  mutable TextBuilder read_back_;  // a string's old text, to tell whether it changed
  std::array<bool, 256> end_starts_{};
  std::optional<uint8_t> pad_;
  std::vector<Slot> slots_;
  std::vector<InsertError> errors_;
  std::vector<Room> rooms_;
  std::vector<ByteRange> allowed_;  // where strings may be written, merged
  std::vector<ByteRange> staying_;  // FindWhatStays': offset, furthest end
  bool packing_ = false;
  bool short_of_room_ = false;   // a string found no room
  int64_t strings_ = 0;          // given, also those let go
  int64_t settled_changed_ = 0;  // of those FlushSettled settled
  int64_t settled_moved_ = 0;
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

// A failure for the first pointer table that does not lie inside a file of
// `size` bytes, if any.
std::optional<InsertError> PointersPastTheEnd(const PointerTables& pointers, int64_t size);

}  // namespace tavro::script::insertion
