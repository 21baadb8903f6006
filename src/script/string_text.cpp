#include "script/string_text.h"

#include <algorithm>

#include "base/hex.h"

namespace tavro::script {

namespace {

// Control characters would break the script's lines or drive a terminal:
// anything below a blank but the line break and the tab, DEL, and C1.
bool HasControls(std::string_view text) {
  for (size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<uint8_t>(text[k]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      return true;
    }
    if (c == 0xC2 && k + 1 < text.size() && static_cast<uint8_t>(text[k + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TextBuilder::Clear() {
  text_.Clear();
  pending_.clear();
  first_ = 0;
  count_ = 0;
}

void TextBuilder::AppendRaw(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    text_.AddRaw(b);
  }
}

bool TextBuilder::CutShort(std::span<const uint8_t> bytes) const {
  const table::LineTable* lines = table_.lines();
  const table::LineEntry* entry = lines != nullptr ? lines->Match(bytes) : nullptr;
  return entry != nullptr && bytes.size() < entry->key_length + size_t{entry->linked_count};
}

bool TextBuilder::Switches(const view::Token& token, std::span<const uint8_t> bytes) const {
  const table::LineTables* tables = table_.line_tables();
  if (tables == nullptr || token.table >= tables->tables.size()) {
    return false;
  }
  const table::LineEntry* entry = tables->tables[token.table].Match(bytes);
  return entry != nullptr && entry->switch_count != table::kReturnAtOnce;
}

void TextBuilder::Append(view::TokenKind kind,
                         std::string_view text,
                         std::span<const uint8_t> bytes) {
  if (kind == view::TokenKind::kUnknown || text.empty()) {
    AppendRaw(bytes);
    return;
  }
  if (kind == view::TokenKind::kLinked && CutShort(bytes)) {
    AppendRaw(bytes);
    return;
  }
  if (kind == view::TokenKind::kLinked) {
    // The label, then the bytes that go with it, which the decoder gave as
    // escapes after it.
    size_t linked = 0;
    std::string_view label = text;
    while (linked < bytes.size()) {
      const auto escape = base::ByteEscape(bytes[bytes.size() - 1 - linked]);
      if (!label.ends_with(std::string_view(escape.data(), escape.size()))) {
        break;
      }
      label.remove_suffix(escape.size());
      ++linked;
    }
    if (label.empty() || HasControls(label)) {
      AppendRaw(bytes);
      return;
    }
    text_.AddChars(label);
    AppendRaw(bytes.last(linked));
    return;
  }
  if (HasControls(text)) {
    AppendRaw(bytes);
    return;
  }
  text_.AddChars(text);
}

const ScriptText& TextBuilder::Finish() {
  AppendRaw(pending_);
  pending_.clear();
  return text_;
}

void TextBuilder::Add(const view::Token& token,
                      std::string_view text,
                      std::span<const uint8_t> bytes) {
  if (token.kind == view::TokenKind::kSwitch && text.empty() && Switches(token, bytes)) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return;
  }
  // The oldest is written over, its buffers kept.
  if (count_ == kRecent) {
    first_ = (first_ + 1) % kRecent;
  } else {
    ++count_;
  }
  Added& added = Recent(count_ - 1);
  added.first_unit = text_.size();
  Append(token.kind, text, bytes);
  if (pending_.empty()) {
    added.Keep(bytes);
  } else if (text_.size() > added.first_unit && !text_.is_raw(added.first_unit)) {
    // Shown as characters: the switches are left for the encoder, and go
    // with the token should it go out as its bytes after all.
    joined_.assign(pending_.begin(), pending_.end());
    joined_.insert(joined_.end(), bytes.begin(), bytes.end());
    added.Keep(joined_);
    pending_.clear();
  } else {
    // Bytes: the switches go before them as bytes too.
    text_.units.insert(added.first_unit, pending_.size(), '\0');
    text_.raw.insert(text_.raw.begin() + static_cast<ptrdiff_t>(added.first_unit), pending_.size(),
                     1);
    std::copy(pending_.begin(), pending_.end(),
              text_.units.begin() + static_cast<ptrdiff_t>(added.first_unit));
    added.first_unit += pending_.size();
    added.Keep(bytes);
    pending_.clear();
  }
  // Only a '>' added as a character can close an escape; most tokens add
  // none, and a look at their few units is cheaper than the search.
  const std::string& units = text_.units;
  for (size_t k = added.first_unit; k < units.size(); ++k) {
    if (units[k] == '>' && !text_.is_raw(k)) {
      BreakEscapes(added.first_unit);
      return;
    }
  }
}

void TextBuilder::BreakEscapes(size_t from) {
  for (;;) {
    const std::string& units = text_.units;
    bool broke = false;
    // Only a '>' added since `from` can close a new escape.
    for (size_t p = units.find('>', std::max<size_t>(from, 4)); p != std::string::npos;
         p = units.find('>', p + 1)) {
      if (text_.is_raw(p)) {
        continue;
      }
      const size_t open = p - 4;
      bool characters = true;
      for (size_t k = open; k <= p; ++k) {
        characters = characters && !text_.is_raw(k);
      }
      if (!characters || !base::ByteEscapeAt(units, open)) {
        continue;
      }
      // The token whose text holds the '<' goes out as its bytes; what the
      // tokens after it added follows them as it was.
      size_t holder = count_ - 1;
      while (holder > 0 && Recent(holder).first_unit > open) {
        --holder;
      }
      const size_t holder_end = holder + 1 < count_ ? Recent(holder + 1).first_unit : text_.size();
      tail_.units.assign(text_.units, holder_end);
      tail_.raw.assign(text_.raw.begin() + static_cast<ptrdiff_t>(holder_end), text_.raw.end());
      text_.units.resize(Recent(holder).first_unit);
      text_.raw.resize(Recent(holder).first_unit);
      AppendRaw(Recent(holder).bytes());
      const size_t moved_to = text_.size();
      text_.units += tail_.units;
      text_.raw.insert(text_.raw.end(), tail_.raw.begin(), tail_.raw.end());
      for (size_t k = holder + 1; k < count_; ++k) {
        Recent(k).first_unit = Recent(k).first_unit - holder_end + moved_to;
      }
      from = Recent(holder).first_unit;
      broke = true;
      break;
    }
    if (!broke) {
      return;
    }
  }
}

const ScriptText& TextOfBytes(TextBuilder& builder,
                              const table::TranslationTable& table,
                              std::span<const uint8_t> bytes,
                              std::span<const uint8_t> end,
                              int64_t offset) {
  // Kept from string to string: insert reads every unchanged string back.
  thread_local std::vector<uint8_t> all;
  thread_local view::Tokens tokens;
  all.assign(bytes.begin(), bytes.end());
  all.insert(all.end(), end.begin(), end.end());
  tokens.Clear();
  view::Decode(table, all, offset, std::ssize(bytes), view::DataEnd::kHere, tokens);
  builder.Clear();
  for (const view::Token& token : tokens.list()) {
    const auto at = static_cast<size_t>(token.offset - offset);
    builder.Add(token, tokens.Text(token),
                std::span<const uint8_t>(all).subspan(at, static_cast<size_t>(token.length)));
  }
  return builder.Finish();
}

}  // namespace tavro::script
