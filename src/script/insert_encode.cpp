#include "script/inserter.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "base/unicode.h"

// A string's text made bytes through the table, its end after it, and
// where it cannot be, the failure at its script line and column.

namespace tavro::script::insertion {

Encoder& Inserter::encoder() {
  if (!*encoder_) {
    encoder_->emplace(table_);
  }
  return **encoder_;
}

uint8_t Inserter::Pad() {
  if (!pad_) {
    pad_ = options_.pad.value_or(encoder().BlankByte().value_or(0));
  }
  return *pad_;
}

bool Inserter::Encode(const ScriptString& string, const Entry& entry) {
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

bool Inserter::Fits(const ScriptString& string, const Entry& entry) {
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

void Inserter::FindEndStarts() {
  if (const table::LineTables* tables = table_.line_tables(); tables != nullptr) {
    for (const table::LineTable& lines : tables->tables) {
      for (const table::LineEntry& e : lines.entries()) {
        if (e.kind == table::EntryKind::kEnd && e.key_length > 0) {
          end_starts_[static_cast<uint8_t>(e.key >> (8 * (e.key_length - 1)))] = true;
        }
      }
    }
  }
}

bool Inserter::EndInside(const ScriptString& string, const Entry& entry) {
  // Most texts hold no byte an end begins with: no decoding to tell.
  if (std::ranges::none_of(out_, [&](uint8_t b) { return end_starts_[b] || b == string.end[0]; })) {
    return false;
  }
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

void Inserter::ReportEncoding(const ScriptString& string,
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

}  // namespace tavro::script::insertion
