#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/boxes.h"

namespace tavro::testing {

// Boxes answered by the test: each box takes the next answer queued for its
// kind, and a box with none queued is passed to `fallback` (the form, which
// then draws it and waits for keys). Every message is kept.
class AnsweringBoxes : public host::Boxes {
 public:
  explicit AnsweringBoxes(host::Boxes& fallback) : fallback_(fallback) {}

  void AnswerInput(std::string text) { inputs_.push_back(std::move(text)); }
  void AnswerAsk(bool yes) { asks_.push_back(yes); }
  void AnswerYesNoCancel(Answer answer) { yes_no_cancel_.push_back(answer); }
  void AnswerList(std::optional<ListPick> pick) { lists_.push_back(pick); }

  const std::vector<std::string>& messages() const { return messages_; }
  // The prompts and questions the answers went to, in order.
  const std::vector<std::string>& asked() const { return asked_; }

  void Message(std::string_view text) override {
    messages_.emplace_back(text);
    if (answer_messages_) {
      return;
    }
    fallback_.Message(text);
  }
  std::string Input(std::string_view prompt,
                    std::string_view title,
                    std::string_view initial = {}) override {
    if (inputs_.empty()) {
      return fallback_.Input(prompt, title, initial);
    }
    asked_.emplace_back(prompt);
    return Take(inputs_);
  }
  bool Ask(std::string_view text, bool default_yes = false) override {
    if (asks_.empty()) {
      return fallback_.Ask(text, default_yes);
    }
    asked_.emplace_back(text);
    return Take(asks_);
  }
  Answer AskYesNoCancel(std::string_view text) override {
    if (yes_no_cancel_.empty()) {
      return fallback_.AskYesNoCancel(text);
    }
    asked_.emplace_back(text);
    return Take(yes_no_cancel_);
  }
  std::optional<ListPick> List(std::string_view title,
                               const std::vector<std::string>& lines,
                               std::string_view hint,
                               std::string_view keys,
                               size_t selected = 0) override {
    if (lists_.empty()) {
      return fallback_.List(title, lines, hint, keys, selected);
    }
    asked_.emplace_back(title);
    return Take(lists_);
  }
  void Refresh() override { fallback_.Refresh(); }
  bool EscapePressed() override { return fallback_.EscapePressed(); }

  // Messages are only kept, not shown, so that no key need close them.
  void AnswerMessages() { answer_messages_ = true; }

 private:
  template <typename T>
  static T Take(std::deque<T>& queue) {
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
  }

  host::Boxes& fallback_;
  std::deque<std::string> inputs_;
  std::deque<bool> asks_;
  std::deque<Answer> yes_no_cancel_;
  std::deque<std::optional<ListPick>> lists_;
  std::vector<std::string> messages_;
  std::vector<std::string> asked_;
  bool answer_messages_ = false;
};

}  // namespace tavro::testing
