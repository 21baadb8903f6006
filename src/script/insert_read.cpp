/*
 * Takes strings in one at a time and keeps an entry for each that may still matter. Add decides
 * whether a string stays as it is or is encoded, and passes the entry to Keep, which may let the
 * entry before it go. A part begins with BeginPart, and Merge then feeds its entries through Keep
 * again, so the order checks also run across the seam between parts.
 */
#include "script/inserter.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "script/string_text.h"
#include "script/unchanged.h"

// Strings taken in one at a time: those as they were kept as they are,
// the others encoded, and what matters to nothing else let go.

namespace tavro::script::insertion {

void Inserter::Add(const ScriptString& string) {
  ++strings_;
  Entry entry{.offset = string.offset,
              .length = string.length,
              .header_line = string.header_line,
              .pointers = string.pointers};
  // A fixed slot's whole length is the string's place, whatever its text takes up.
  if (string.slot > 0) {
    entry.length = string.slot;
    entry.fixed = true;
    entry.pad = string.slot_pad;
  }
  const int64_t size = data_.size();
  // Compared by subtraction, so that a huge length cannot overflow offset + length.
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
      // Held in a member, so that `text` stays valid after this block.
      wrapped_string_ = string;
      wrapped_string_.text = std::move(wrapped);
      text = &wrapped_string_;
      std::string lines;
      AppendTextLines(wrapped_string_.text, "> ", lines);
      wrapped_.push_back({.line = string.header_line, .text = std::move(lines)});
    }
  }
  if (Encode(*text, entry) && (as_dumped || Fits(*text, entry))) {
    if (std::ssize(out_) == entry.length &&
        std::ranges::equal(out_, Old(entry.offset, entry.length))) {
      // Encoded to the bytes the file holds: kept, and let go, as a string
      // as it was.
      entry.unchanged = true;
      entry.bytes_size = static_cast<size_t>(entry.length);
      Keep(std::move(entry));
      return;
    }
    entry.bytes_at = encodings_.size();
    entry.bytes_size = out_.size();
    encodings_.insert(encodings_.end(), out_.begin(), out_.end());
  } else {
    // Still kept: its place counts for the order checks, and Keep does not let a failed entry go.
    entry.failed = true;
  }
  Keep(std::move(entry));
}

void Inserter::BeginPart(std::optional<Encoder>& encoder) {
  encoder_ = &encoder;
  slots_.clear();
  errors_.clear();
  rooms_.clear();
  allowed_.clear();
  short_of_room_ = false;
  strings_ = 0;
  wrapped_.clear();
  entries_.clear();
  // With pointers or free space, a string's place may matter to others far from it, so every entry
  // stays.
  dropping_ = pointers_.empty() && options_.space.empty();
  out_of_order_ = false;
  // No string before the first may let it go.
  before_offset_ = std::numeric_limits<int64_t>::max();
  before_end_ = std::numeric_limits<int64_t>::max();
  order_.clear();
  encodings_.clear();
  written_.clear();
}

// Parts must be merged in script order, with `lines` the script lines before this part. Its
// encodings go behind those held here, so bytes_at shifts by `base`.
void Inserter::Merge(Inserter& part, int64_t lines) {
  strings_ += part.strings_;
  if (part.out_of_order_ && dropping_) {
    dropping_ = false;
    out_of_order_ = true;
  }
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

void Inserter::Keep(Entry entry) {
  if (dropping_ && !entries_.empty()) {
    const Entry& last = entries_.back();
    const int64_t last_end = last.offset + last.length;
    if (entry.offset < last.offset) {
      dropping_ = false;
      // The last entry goes only if it is unchanged and overlaps neither neighbour. With unchanged
      // strings at 0-4, 4-8 and 8-12, the third replaces the second, while the first stays. The
      // strict comparisons keep empty strings that share an offset.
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

bool Inserter::Unchanged(const ScriptString& string) {
  return IsAsInFile(string, Old(string.offset, string.length), table_, read_back_, encoder(), out_);
}

}  // namespace tavro::script::insertion
