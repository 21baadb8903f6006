#include "script/insert.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "base/unicode.h"
#include "script/encoder.h"
#include "script/file_io.h"

namespace tavro::script {

namespace {

std::string OffsetText(int64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
  return text;
}

// What is kept of a string once it is encoded.
struct Entry {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t header_line = 0;
  std::optional<int64_t> pointer;
  size_t bytes_at = 0;  // its encoding, without padding, in the encodings
  size_t bytes_size = 0;
  bool failed = false;
};

// One place in the file that the strings at one offset share.
struct Slot {
  int64_t offset = 0;
  int64_t length = 0;
  std::span<const Entry* const> strings;  // in script order
  size_t first = 0;                       // where they are in the order
  size_t bytes_at = 0;                    // the first one's encoding
  size_t bytes_size = 0;
  bool failed = false;
  bool moves = false;
  int64_t new_offset = 0;
};

class Inserter {
 public:
  Inserter(const table::TranslationTable& table,
           const std::optional<PointerTable>& pointers,
           const InsertOptions& options,
           std::vector<uint8_t>& data)
      : pointers_(pointers), options_(options), data_(data), encoder_(table) {
    pad_ = options.pad.value_or(encoder_.BlankByte().value_or(0));
    // The encodings of a whole script are about as long as the file: room for
    // them at once spares copying them as they grow.
    encodings_.reserve(data.size());
    PreferLargePages(encodings_);
  }

  // Encodes the string at once, keeping its bytes and where it goes.
  void Add(const ScriptString& string) {
    Entry entry{.offset = string.offset,
                .length = string.length,
                .header_line = string.header_line,
                .pointer = string.pointer};
    const auto size = static_cast<int64_t>(data_.size());
    if (string.offset > size || string.length > size - string.offset) {
      Fail(entry, "it runs past the end of the file");
      return;
    }
    encoder_.Prefer(Old(entry.offset, entry.length), entry.offset);
    EncodeFailure failure;
    bool ok = encoder_.Encode(string.text, entry.offset, {}, out_, failure);
    if (ok && static_cast<int64_t>(out_.size()) < entry.length) {
      // Padding follows the text: the text must not read together with it.
      padding_.assign(std::min<size_t>(16, static_cast<size_t>(entry.length) - out_.size()), pad_);
      ok = encoder_.Encode(string.text, entry.offset, padding_, out_, failure);
    }
    if (!ok) {
      ReportEncoding(string, entry, failure);
      entry.failed = true;
    } else {
      entry.bytes_at = encodings_.size();
      entry.bytes_size = out_.size();
      encodings_.insert(encodings_.end(), out_.begin(), out_.end());
    }
    entries_.push_back(entry);
  }

  std::vector<InsertError> Finish(std::vector<files::Change>& edits) {
    GatherSlots();
    for (Slot& slot : slots_) {
      CheckSlot(slot);
    }
    CheckOverlaps();
    CheckSpace();
    for (Slot& slot : slots_) {
      if (!slot.failed && slot.moves) {
        Place(slot);
      }
    }
    if (!errors_.empty()) {
      std::stable_sort(errors_.begin(), errors_.end(),
                       [](const InsertError& a, const InsertError& b) { return a.line < b.line; });
      return errors_;
    }
    MakeEdits(edits);
    return {};
  }

 private:
  void Fail(const Entry& string, const std::string& message, int64_t line = 0, int64_t column = 0) {
    errors_.push_back({.line = line != 0 ? line : string.header_line,
                       .column = column,
                       .message = "the string at " + OffsetText(string.offset) + ": " + message});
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
        slot.bytes_at = string->bytes_at;
        slot.bytes_size = string->bytes_size;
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

  std::span<const uint8_t> Bytes(const Slot& slot) const {
    return std::span<const uint8_t>(encodings_).subspan(slot.bytes_at, slot.bytes_size);
  }

  std::span<const uint8_t> Old(int64_t offset, int64_t length) const {
    return std::span<const uint8_t>(data_).subspan(static_cast<size_t>(offset),
                                                   static_cast<size_t>(length));
  }
  std::span<const uint8_t> Old(const Slot& slot) const { return Old(slot.offset, slot.length); }

  void CheckSlot(Slot& slot) {
    if (slot.failed || slot.strings.empty()) {
      return;
    }
    for (const Entry* string : slot.strings.subspan(1)) {
      const auto bytes =
          std::span<const uint8_t>(encodings_).subspan(string->bytes_at, string->bytes_size);
      if (!std::ranges::equal(bytes, Bytes(slot))) {
        Fail(*string, "its text differs from that of the string at line " +
                          std::to_string(slot.strings.front()->header_line) +
                          ", which has the same place");
        slot.failed = true;
        return;
      }
    }
    const auto needed = static_cast<int64_t>(slot.bytes_size);
    if (needed <= slot.length) {
      return;
    }
    if (!pointers_) {
      Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, and only " +
                                      std::to_string(slot.length) + " fit");
      slot.failed = true;
      return;
    }
    slot.moves = true;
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
    std::span<const uint8_t> old = Old(slot);
    return !std::ranges::equal(Bytes(slot), old);
  }

  // The free space must hold no string that stays, nor the pointers.
  void CheckSpace() {
    for (const FreeSpace& space : options_.space) {
      for (const Slot& slot : slots_) {
        if (!slot.moves && !slot.strings.empty() && slot.offset < space.to &&
            space.from < slot.offset + slot.length) {
          Fail(*slot.strings.front(),
               "it lies in the free space " + OffsetText(space.from) + "-" + OffsetText(space.to));
        }
      }
    }
    cursors_.clear();
    for (const FreeSpace& space : options_.space) {
      cursors_.push_back(space.from);
    }
  }

  void Place(Slot& slot) {
    const PointerTable& pointers = *pointers_;
    const auto needed = static_cast<int64_t>(slot.bytes_size);
    // The encoding holds at the parity it was made for.
    const bool keep_parity = encoder_.parity_matters();
    for (size_t k = 0; k < options_.space.size(); ++k) {
      int64_t at = cursors_[k];
      if (keep_parity && (at & 1) != (slot.offset & 1)) {
        ++at;
      }
      if (at + needed > options_.space[k].to) {
        continue;
      }
      for (const Entry* string : slot.strings) {
        const int64_t value = at - pointers.base;
        if (value < 0 || value > pointers.MaxValue()) {
          Fail(*string, "a " + std::to_string(pointers.size) + "-byte pointer cannot point at " +
                            OffsetText(at) + " in the free space");
          slot.failed = true;
          return;
        }
      }
      cursors_[k] = at + needed;
      slot.new_offset = at;
      return;
    }
    Fail(*slot.strings.front(),
         "it takes " + std::to_string(needed) + " bytes, " + std::to_string(slot.length) +
             " fit in its place, and " +
             (options_.space.empty() ? std::string("no free space is given (--space)")
                                     : std::string("the free space has no room left")));
    slot.failed = true;
  }

  // The bytes to write, by offset: each string in its place with its
  // padding, or in the free space with its pointers rewritten. They lie in
  // `written_`, made whole before any change points into it.
  void MakeEdits(std::vector<files::Change>& edits) {
    const PointerTable* pointers = pointers_ ? &*pointers_ : nullptr;
    struct Edit {
      int64_t offset;
      size_t at;  // in written_
      size_t size;
    };
    std::vector<Edit> list;
    auto add = [&](int64_t offset, std::span<const uint8_t> bytes, size_t pad) {
      list.push_back({offset, written_.size(), bytes.size() + pad});
      written_.insert(written_.end(), bytes.begin(), bytes.end());
      written_.insert(written_.end(), pad, pad_);
    };
    for (const Slot& slot : slots_) {
      if (slot.strings.empty()) {
        continue;
      }
      if (!slot.moves) {
        if (Changes(slot)) {
          add(slot.offset, Bytes(slot), static_cast<size_t>(slot.length) - slot.bytes_size);
        }
        continue;
      }
      add(slot.new_offset, Bytes(slot), 0);
      for (const Entry* string : slot.strings) {
        uint8_t value[4] = {};
        WritePointer(*pointers, slot.new_offset - pointers->base,
                     std::span<uint8_t>(value, static_cast<size_t>(pointers->size)));
        add(pointers->PointerOffset(*string->pointer),
            std::span<const uint8_t>(value, static_cast<size_t>(pointers->size)), 0);
      }
    }
    std::sort(list.begin(), list.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    edits.clear();
    for (const Edit& e : list) {
      edits.push_back({e.offset, std::span<const uint8_t>(written_).subspan(e.at, e.size)});
    }
  }

  const std::optional<PointerTable>& pointers_;
  const InsertOptions& options_;
  std::vector<uint8_t>& data_;
  Encoder encoder_;
  uint8_t pad_ = 0;
  std::vector<Slot> slots_;
  std::vector<InsertError> errors_;
  std::vector<int64_t> cursors_;
  std::vector<uint8_t> out_;
  std::vector<Entry> entries_;       // in script order
  std::vector<const Entry*> order_;  // by offset
  std::vector<uint8_t> encodings_;
  std::vector<uint8_t> padding_;
  std::vector<uint8_t> written_;
};

}  // namespace

struct ScriptInserter::Impl : Inserter {
  using Inserter::Inserter;
};

ScriptInserter::ScriptInserter(const table::TranslationTable& table,
                               const std::optional<PointerTable>& pointers,
                               const InsertOptions& options,
                               std::vector<uint8_t>& data)
    : pointers_(pointers), data_size_(static_cast<int64_t>(data.size())) {
  impl_ = std::make_unique<Impl>(table, pointers_, options, data);
}

ScriptInserter::~ScriptInserter() = default;

void ScriptInserter::Add(const ScriptString& string) {
  impl_->Add(string);
}

std::vector<InsertError> ScriptInserter::Finish(std::vector<files::Change>& edits) {
  if (pointers_ && pointers_->end() > data_size_) {
    return {{.line = 0, .column = 0, .message = "the pointer table runs past the end of the file"}};
  }
  return impl_->Finish(edits);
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
    ScriptInserter inserter(table, script.pointers, options, data);
    for (const ScriptString& string : script.strings) {
      inserter.Add(string);
    }
    errors = inserter.Finish(edits);
    ApplyChanges(edits, data);
  }
  return errors;
}

}  // namespace tavro::script
