#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/state.h"
#include "host/event.h"
#include "table/translation_table.h"

namespace tavro::editor {

// Typing through the table: the user types text as the text pane shows it,
// and the bytes that spell it are written, as the script encoder spells a
// string (the shortest bytes that read back as the text; of spellings as
// short, the lowest key).

// The texts typing can write with `table`, sorted, each once: the table's
// entries with text (a line-format table's plain and end entries), the pairs
// the text pane joins (a syllable and a small kana), and "<$XX>" (either
// case) for the raw byte XX.
std::vector<std::string> TypingTexts(const table::TranslationTable& table);

// What a key does to the pending text: the text settled, to be written now
// (as a script writes it, <$XX> for a raw byte), and what stays pending.
struct TypingStep {
  std::string text;
  std::string pending;
  bool refused = false;  // the key could not be taken; nothing changes

  bool operator==(const TypingStep&) const = default;
};

// A character typed (UTF-8) after `pending`. As soon as the pending text is
// an entry's text and no longer entry begins with it, it is settled; when no
// entry begins with it, the longest entry that begins it is settled and the
// rest stays pending. A character after which the rest would begin no entry
// is refused.
TypingStep TypeCharacter(const std::vector<std::string>& texts,
                         std::string_view pending,
                         std::string_view character);

// Enter: settles the longest entries that begin the pending text now, one
// after another; what no entry begins stays pending and the key counts as
// refused.
TypingStep TypeEnter(const std::vector<std::string>& texts, std::string_view pending);

// Translation, Type through table: turns the mode on or off; the pending
// text is dropped.
void TransTypeThrough(State& s);

// A key typed in the text pane while the mode is on: Enter writes the
// pending text now, Backspace drops its last character, Esc drops it all,
// any other key is a character. Writes go through editor::WriteAtCursor
// and move the cursor past the bytes; `Status` shows the pending text.
void TypeThroughTable(State& s, int key_code);

// A character beyond code page 437 (kana from an input method, say) typed in
// the text pane: taken as text while the mode is on. False when not taken.
bool TypeThroughCharacter(State& s, const host::Event& key);

}  // namespace tavro::editor
