#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/event.h"

namespace tavro::host {

// Turns what the terminal sends into Events. It has no terminal behind it:
// the backend feeds it the bytes it reads from the terminal (the escape
// sequences of keys and of SGR mouse reports among them, undecoded) and
// takes the events out with Next().
//
// A lone Esc cannot be told from the start of a sequence until a moment has
// passed without more input: while Waiting() is true the backend waits a short
// time for the next character and calls Timeout() when none came.
class InputDecoder {
 public:
  // One character as get_wch returns it (a Unicode code point). A character
  // with a code page 437 code becomes Event::Key of that code, any other
  // printable one Event::Char.
  void FeedChar(char32_t ch);
  // Bytes as a terminal sends them: UTF-8, each sequence one character (a
  // sequence is not split across calls). A byte that is not UTF-8 is
  // dropped, except as a coordinate of an X10 mouse report.
  void FeedBytes(std::string_view bytes);

  // An unfinished escape sequence is waiting for more input.
  bool Waiting() const { return state_ != State::kGround; }
  // No more input came: a lone Esc becomes the Esc key, Esc and one more
  // character become Alt and that character, anything longer is dropped.
  void Timeout();

  // The oldest decoded event not yet taken.
  std::optional<Event> Next();

  // The mouse buttons held, as this decoder has followed them.
  int buttons_held() const { return held_; }

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,     // after Esc
    kCsi,        // after Esc [
    kSs3,        // after Esc O
    kLinuxFkey,  // after Esc [ [ (the Linux console's F1 to F5)
    kX10Mouse,   // after Esc [ M, three coded characters to come
  };

  void Ground(char32_t ch);
  void Csi(char32_t ch);
  void Ss3(char32_t ch);
  void FinishCsi(char32_t final_char);
  void FinishSs3(char32_t final_char);
  void Mouse(int code, int64_t x, int64_t y, bool release);
  void Emit(const Event& event) { events_.push_back(event); }
  void Reset() {
    state_ = State::kGround;
    params_.clear();
  }

  State state_ = State::kGround;
  std::string params_;  // parameter and intermediate characters of a sequence
  int held_ = 0;        // mouse buttons pressed and not yet released
  std::deque<Event> events_;
};

}  // namespace tavro::host
