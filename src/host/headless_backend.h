#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"

namespace tavro::host {

// A backend without a terminal: tests queue input events and read back the
// screen model that was presented last. Its clock moves only by the pauses a
// test queues, so timed behaviour is tested without sleeping.
class HeadlessBackend : public Backend {
 public:
  void Present(const Screen& screen) override {
    screen_ = screen;
    ++presents_;
    if (recording_) {
      presented_.push_back(screen.ToString());
      presented_utf8_.push_back(screen.ToUtf8());
    }
  }
  std::optional<Event> Poll(int timeout_ms) override;
  int64_t NowMs() const override { return now_ms_; }
  void Shutdown() override {}
  void FatalReport(std::string_view message) override { fatal_message_ = std::string(message); }
  int colours() const override { return colours_; }
  // Plays a terminal of 16, 8 or no colours.
  void set_colours(int colours) { colours_ = colours; }

  // Queues input.
  void Push(const Event& event) { queue_.push_back({event, -1}); }
  // Queues `ms` milliseconds without input: a Poll that waits less returns
  // nothing with the clock moved on by its timeout; any other passes the
  // pause and goes on to what follows.
  void Pause(int64_t ms) { queue_.push_back({Event{}, ms}); }
  // Queues each character of `text` (code page 437) as a key press.
  void Type(std::string_view text);
  // Queues what a terminal would report for UTF-8 text typed or pasted: a
  // key press for each character code page 437 has, Event::Char for others.
  void TypeUtf8(std::string_view text);
  void Enter() { Push(Event::Key(13)); }
  void Escape() { Push(Event::Key(27)); }
  // Queues a press and release of the left button at screen cell (x, y).
  void Click(int64_t x, int64_t y);
  // Queues the answer of an input box: the text, then Enter.
  void Answer(std::string_view text) {
    Type(text);
    Enter();
  }
  size_t queued() const { return queue_.size(); }

  // Keeps the text of every screen presented from now on, so that a test can
  // tell what a box showed while it was up.
  void Record() {
    recording_ = true;
    presented_.clear();
    presented_utf8_.clear();
  }
  // Whether a recorded screen held `text` (code page 437, as Screen::Row; in
  // UTF-8, as Screen::RowUtf8).
  bool Showed(std::string_view text) const;
  bool ShowedUtf8(std::string_view text) const;
  // The text of every screen recorded, in order (code page 437).
  const std::vector<std::string>& presented() const { return presented_; }

  const Screen& screen() const { return screen_; }
  int64_t presents() const { return presents_; }
  const std::optional<std::string>& fatal_message() const { return fatal_message_; }

 private:
  struct Item {
    Event event;
    int64_t pause_ms;  // -1: the event; otherwise a pause
  };
  std::deque<Item> queue_;
  int64_t now_ms_ = 0;
  Screen screen_;
  int64_t presents_ = 0;
  std::optional<std::string> fatal_message_;
  int colours_ = 16;
  bool recording_ = false;
  std::vector<std::string> presented_;
  std::vector<std::string> presented_utf8_;
};

}  // namespace tavro::host
