#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host {

// What a handler asks of the user through modal boxes, and the user's side
// of long work. The form implements it with its boxes; a test of a handler
// can answer instead, without a window. Texts are UTF-8; character 13 breaks
// a message's lines.
class Boxes {
 public:
  enum class Answer { kYes, kNo, kCancel };
  // What a list was closed with: the line selected then, and the key: 13 for
  // Enter (or a click on the selected line), else one of the list's own keys.
  struct ListPick {
    size_t index = 0;
    int key = 13;
  };

  virtual ~Boxes() = default;

  // A message and its OK button.
  virtual void Message(std::string_view text) = 0;
  // The text typed, or "" on Cancel or Esc. The field starts with `initial`,
  // the cursor after it.
  virtual std::string Input(std::string_view prompt,
                            std::string_view title,
                            std::string_view initial = {}) = 0;
  // Yes or No: true for Yes. `default_yes` picks the button Enter answers at first.
  virtual bool Ask(std::string_view text, bool default_yes = false) = 0;
  // Yes, No and Cancel; Enter answers Yes at first, Esc is Cancel.
  virtual Answer AskYesNoCancel(std::string_view text) = 0;
  // A line to pick from `lines`: Enter picks the selected one, Esc cancels
  // (nothing), each letter of `keys` (either case) picks it with that key,
  // given in upper case; `hint` names those keys. `selected` is selected first.
  virtual std::optional<ListPick> List(std::string_view title,
                                       const std::vector<std::string>& lines,
                                       std::string_view hint,
                                       std::string_view keys,
                                       size_t selected = 0) = 0;

  // For long work: shows the window as it stands now.
  virtual void Refresh() = 0;
  // For long work: true when Esc was pressed since the last call.
  virtual bool EscapePressed() = 0;
};

}  // namespace tavro::host
