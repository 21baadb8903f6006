#include "script/encoder.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "view/pair_text.h"

// The table's entries made pieces the encoding chooses among: the tree of
// their texts, the contenders of each node, the short pieces found by a
// probe, and the preference for the bytes a text had.

namespace tavro::script {

namespace {

std::string KeyBytes(uint64_t key, size_t length) {
  std::string bytes(length, '\0');
  for (size_t k = 0; k < length; ++k) {
    bytes[length - 1 - k] = static_cast<char>(key >> (8 * k));
  }
  return bytes;
}

// A key prefix of `length` bytes, as one number.
uint64_t PrefixId(uint64_t prefix, size_t length) {
  return (static_cast<uint64_t>(length) << 56) | prefix;
}

}  // namespace

Encoder::Encoder(const table::TranslationTable& table) : table_(table) {
  if (table.has_switches()) {
    switches_ = std::make_unique<SwitchEncoder>(table);
  }
  nodes_.emplace_back();
  view::Tokens tokens;
  // The text one or two bytes decode to as a single token, or nothing.
  auto decode = [&](std::string_view bytes, int64_t offset, view::TokenKind* kind) {
    tokens.Clear();
    view::Decode(table_, AsBytes(bytes), offset, static_cast<int64_t>(bytes.size()),
                 view::DataEnd::kHere, tokens);
    if (tokens.size() != 1 || tokens[0].length != static_cast<int32_t>(bytes.size())) {
      return std::string();
    }
    *kind = tokens[0].kind;
    return std::string(tokens.Text(tokens[0]));
  };

  std::unordered_set<uint64_t> prefixes;    // every proper prefix of a key
  std::array<bool, 256> joins_first{};      // the byte may begin a small-kana pair
  std::array<std::string, 256> byte_texts;  // the table's own text of each one-byte token
  const table::LineTable* lines = table_.lines();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    if (lines == nullptr) {
      byte_texts[byte] = std::string(view::ByteText(table_, byte));
      if (table_.Entry(byte) == " " && !blank_) {
        blank_ = byte;
      }
      continue;
    }
    const table::LineEntry* entry = lines->OneByte(byte);
    if (entry == nullptr) {
      byte_texts[byte].assign(1, '.');  // not = ".", which GCC 12 takes for an overlap
    } else if (entry->kind != table::EntryKind::kLinked) {
      byte_texts[byte] = entry->text;
    }
    if (entry != nullptr && entry->kind == table::EntryKind::kPlain && entry->text == " " &&
        !blank_) {
      blank_ = byte;
    }
  }
  if (lines != nullptr) {
    lookahead_ = lines->max_key_length() + 1;
    for (const table::LineEntry& entry : lines->entries()) {
      for (size_t length = 1; length < entry.key_length; ++length) {
        prefixes.insert(PrefixId(entry.key >> (8 * (entry.key_length - length)), length));
      }
    }
  }

  // Small-kana pairs: two one-byte tokens the decoder joins at an even offset.
  std::vector<std::pair<std::string, std::string>> pairs;  // bytes, text
  for (int a = 0; a < 256; ++a) {
    if (byte_texts[a].empty()) {
      continue;
    }
    for (int b = 0; b < 256; ++b) {
      if (byte_texts[b].empty() || !view::PairJoins(byte_texts[a], byte_texts[b])) {
        continue;
      }
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      view::TokenKind kind{};
      std::string text = decode(bytes, 0, &kind);
      if (!text.empty() && kind == view::TokenKind::kPlain) {
        joins_first[a] = true;
        pairs.emplace_back(bytes, std::move(text));
      }
    }
  }
  parity_matters_ = !pairs.empty();

  auto needs_check = [&](const std::string& bytes) {
    uint64_t value = 0;
    for (char c : bytes) {
      value = (value << 8) | static_cast<uint8_t>(c);
    }
    return prefixes.contains(PrefixId(value, bytes.size())) ||
           (bytes.size() == 1 && joins_first[static_cast<uint8_t>(bytes[0])]);
  };
  if (lines == nullptr) {
    for (int b = 0; b < 256; ++b) {
      if (table_.Entry(static_cast<uint8_t>(b)).empty()) {
        continue;
      }
      const std::string bytes(1, static_cast<char>(b));
      view::TokenKind kind{};
      // At an odd offset, so that the text is the byte's own.
      std::string text = decode(bytes, 1, &kind);
      AddPiece(text, {.bytes = bytes, .check = needs_check(bytes)});
    }
  } else {
    // In key order, so that of spellings alike in every other way the one of
    // the lowest key is taken, whatever order the table file gave them in.
    std::vector<const table::LineEntry*> by_key;
    by_key.reserve(lines->entries().size());
    for (const table::LineEntry& entry : lines->entries()) {
      by_key.push_back(&entry);
    }
    std::sort(
        by_key.begin(), by_key.end(), [](const table::LineEntry* a, const table::LineEntry* b) {
          return a->key_length != b->key_length ? a->key_length < b->key_length : a->key < b->key;
        });
    for (const table::LineEntry* line : by_key) {
      const table::LineEntry& entry = *line;
      if (entry.text.empty()) {
        continue;  // spelt only by its raw bytes
      }
      std::string bytes = KeyBytes(entry.key, entry.key_length);
      const bool check = needs_check(bytes);
      const uint32_t linked = entry.kind == table::EntryKind::kLinked ? entry.linked_count : 0;
      AddPiece(entry.text, {.bytes = std::move(bytes), .linked = linked, .check = check});
    }
  }
  for (auto& [bytes, text] : pairs) {
    const bool check = needs_check(bytes);
    AddPiece(text, {.bytes = bytes, .check = check, .pair = true});
  }
  FindContenders();
  unique_spelling_ = !parity_matters_;
  // A node with many children looks them up in a table of its own.
  for (Node& node : nodes_) {
    if (node.pieces.size() > 1 || (!node.pieces.empty() && !node.children.empty())) {
      unique_spelling_ = false;
    }
    if (node.children.size() > 6) {
      node.dense = static_cast<int32_t>(dense_.size());
      std::array<uint32_t, 256>& children = dense_.emplace_back();
      children.fill(0);
      for (const auto& [b, child] : node.children) {
        children[b] = child;
      }
    }
  }
  // Small arrays for the one-spelling walk, which touches them for every
  // character.
  for (const Node& node : nodes_) {
    node_hot_.push_back({.first = node.first, .dense = node.dense});
  }
  if (unique_spelling_) {
    BuildShortPieces();
  }
  for (const Piece& piece : pieces_) {
    uint64_t key = 0;
    std::memcpy(&key, piece.bytes.data(), std::min<size_t>(piece.bytes.size(), 8));
    spellings_.push_back({.key = key,
                          .key_size = static_cast<uint32_t>(piece.bytes.size()),
                          .linked = piece.linked});
  }
}

void Encoder::FindContenders() {
  node_preferred_.assign(nodes_.size(), {});
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    Node& node = nodes_[n];
    // The shortest bytes of a piece that always fits, at each parity.
    std::array<size_t, 2> fits = {SIZE_MAX, SIZE_MAX};
    for (uint32_t k = 0; k < node.pieces.size(); ++k) {
      const uint32_t id = node.pieces[k];
      Piece& piece = pieces_[id];
      piece.node = n;
      piece.index = k;
      const size_t length = piece.bytes.size();
      const size_t parity = parity_matters_ ? length & 1 : 0;
      if (piece.linked == 0 && fits[parity] <= length) {
        // As long: only a preference makes it win; longer: never.
        piece.tie_loser = fits[parity] == length;
        continue;
      }
      node.contenders.push_back(id);
      if (!piece.check && !piece.pair && piece.linked == 0) {
        fits[parity] = length;
      }
    }
  }
}

void Encoder::BuildShortPieces() {
  // Every text of four units or fewer, read off the tree.
  struct Place {
    uint32_t node;
    uint32_t text;
    uint32_t length;
  };
  std::vector<Place> places;
  std::vector<ShortSlot> found;
  for (int b = 0; b < 256; ++b) {
    if (root_[b] != 0) {
      places.push_back({root_[b], static_cast<uint32_t>(b), 1});
    }
  }
  while (!places.empty()) {
    const Place place = places.back();
    places.pop_back();
    const Node& node = nodes_[place.node];
    if (node.first >= 0) {
      const Piece& piece = pieces_[static_cast<size_t>(node.first)];
      // A longer key, or raw bytes after the text, are the tree's to spell.
      if (piece.bytes.size() <= 4 && piece.linked == 0) {
        ShortSlot slot{.text = place.text,
                       .piece = node.first,
                       .length = static_cast<uint8_t>(place.length),
                       .key_size = static_cast<uint8_t>(piece.bytes.size())};
        for (size_t k = 0; k < piece.bytes.size(); ++k) {
          slot.key |= static_cast<uint32_t>(static_cast<uint8_t>(piece.bytes[k])) << (8 * k);
        }
        found.push_back(slot);
      }
    }
    if (place.length == 4) {
      continue;
    }
    for (const auto& [b, child] : node.children) {
      places.push_back(
          {child, place.text | static_cast<uint32_t>(b) << (8 * place.length), place.length + 1});
    }
  }
  // At most half full, so that a probe mostly stops at its first slot.
  size_t slots = 16;
  int bits = 4;
  while (slots < 2 * found.size()) {
    slots *= 2;
    ++bits;
  }
  short_.assign(slots, {});
  short_shift_ = 64 - bits;
  for (const ShortSlot& piece : found) {
    size_t slot = ShortSlotOf(piece.text, piece.length);
    while (short_[slot].length != 0) {
      slot = (slot + 1) & (slots - 1);
    }
    short_[slot] = piece;
    short_lengths_[piece.text & 0xFF] |= static_cast<uint8_t>(1U << (piece.length - 1));
  }
}

void Encoder::Prefer(std::span<const uint8_t> bytes, int64_t offset) {
  ClearPreference();
  if (unique_spelling_) {
    return;
  }
  tokens_.Clear();
  view::Decode(table_, bytes, offset, static_cast<int64_t>(bytes.size()), view::DataEnd::kHere,
               tokens_);
  for (const view::Token& token : tokens_.list()) {
    PreferToken(bytes.subspan(static_cast<size_t>(token.offset - offset),
                              static_cast<size_t>(token.length)));
  }
}

void Encoder::AddPiece(std::string_view text, Piece piece) {
  if (text.empty()) {
    return;
  }
  if (piece.linked == 0) {
    by_bytes_[BytesId(AsBytes(piece.bytes))].push_back(static_cast<uint32_t>(pieces_.size()));
  }
  preferred_.push_back(0);
  uint32_t node = 0;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    uint32_t next = Child(node, byte);
    if (next == 0) {
      next = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      if (node == 0) {
        root_[byte] = next;
      } else {
        nodes_[node].children.emplace_back(byte, next);
      }
    }
    node = next;
  }
  piece.text_size = static_cast<uint32_t>(text.size());
  if (nodes_[node].pieces.empty()) {
    nodes_[node].first = static_cast<int32_t>(pieces_.size());
  }
  any_check_ = any_check_ || piece.check;
  nodes_[node].pieces.push_back(static_cast<uint32_t>(pieces_.size()));
  pieces_.push_back(std::move(piece));
}

}  // namespace tavro::script
