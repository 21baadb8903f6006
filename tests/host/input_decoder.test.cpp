#include "host/input_decoder.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tavro::host {
namespace {

using Events = std::vector<Event>;

// One piece of input: a run of characters, or the pause after which a
// waiting Esc counts alone.
struct Input {
  std::u32string chars;
  bool pause = false;
};

Input Chars(std::u32string chars) {
  Input in;
  in.chars = std::move(chars);
  return in;
}
const Input kPause = [] {
  Input in;
  in.pause = true;
  return in;
}();

std::string Describe(const std::vector<Input>& inputs) {
  std::ostringstream out;
  for (const Input& in : inputs) {
    if (in.pause) {
      out << "<pause> ";
    } else {
      out << '"';
      for (char32_t c : in.chars) {
        if (c == 0x1B) {
          out << "\\e";
        } else if (c >= 32 && c < 127) {
          out << static_cast<char>(c);
        } else {
          out << "\\u{" << std::hex << static_cast<uint32_t>(c) << std::dec << "}";
        }
      }
      out << "\" ";
    }
  }
  return out.str();
}

// Feeds the inputs in order, taking the events out after each one, as the
// backend does.
Events Decode(InputDecoder& decoder, const std::vector<Input>& inputs) {
  Events out;
  for (const Input& in : inputs) {
    if (in.pause) {
      decoder.Timeout();
    } else {
      for (char32_t c : in.chars) {
        decoder.FeedChar(c);
      }
    }
    while (auto event = decoder.Next()) {
      out.push_back(*event);
    }
  }
  return out;
}

struct Case {
  std::vector<Input> inputs;
  Events expected;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    InputDecoder decoder;
    Events actual = Decode(decoder, c.inputs);
    EXPECT_EQ(actual, c.expected) << "With input: " << Describe(c.inputs);
  }
}

Event Move(int64_t x, int64_t y, int buttons, int mods = 0) {
  return Event::MouseMove(x, y, buttons, mods);
}
// held is the whole set of buttons down after this press and replaces what the factory filled in:
// right pressed while left is down has kLeftButton | kRightButton. In Up it is what stays down
// after the release.
Event Down(int64_t x, int64_t y, int button, int held, int mods = 0) {
  Event e = Event::MouseDown(x, y, button, mods);
  e.buttons = held;
  return e;
}
Event Up(int64_t x, int64_t y, int button, int held, int mods = 0) {
  Event e = Event::MouseUp(x, y, button, mods);
  e.buttons = held;
  return e;
}

// A key event carries a code page 437 byte, so é (U+00E9) is 0x82. Control characters keep their
// codes except DEL, which counts as Backspace, 8. Two inputs can give the same key: U+263A and the
// control character 1 are both 1.
TEST(InputDecoder, CharactersBecomeCodePage437Keys) {
  Check({
      {{Chars(U"a")}, {Event::Key('a')}},
      {{Chars(U"Z~ ")}, {Event::Key('Z'), Event::Key('~'), Event::Key(' ')}},
      {{Chars(U"\r")}, {Event::Key(13)}},
      {{Chars(U"\t")}, {Event::Key(9)}},
      {{Chars(U"\x7F")}, {Event::Key(8)}},
      {{Chars(U"\b")}, {Event::Key(8)}},
      {{Chars(U"\x01\x1A")}, {Event::Key(1), Event::Key(26)}},
      {{Chars(std::u32string(1, U'\0'))}, {Event::Key(0)}},
      {{Chars(U"\u00E9")}, {Event::Key(0x82)}},  // é
      // What a stock xterm sends for Alt+f is still the letter æ, not Alt+F.
      {{Chars(U"\u00E6")}, {Event::Key(0x91)}},
      {{Chars(U"\u2554\u2588")}, {Event::Key(0xC9), Event::Key(0xDB)}},
      {{Chars(U"\u263A")}, {Event::Key(1)}},
      // No code page 437 glyph: the character itself. A C1 control, a
      // surrogate, a terminal's replacement character: nothing.
      {{Chars(U"\u3042\u20AC\u0085x")},
       {Event::Char(U'\u3042'), Event::Char(U'\u20AC'), Event::Key('x')}},
      {{Chars(std::u32string{0xD800, 0xFFFD, 0x110000, 0x1F600})}, {Event::Char(U'\U0001F600')}},
  });
}

TEST(InputDecoder, EscAloneAltAndCutShortSequences) {
  Check({
      {{Chars(U"\x1B")}, {}},
      {{Chars(U"\x1B"), kPause}, {Event::Key(27)}},
      {{Chars(U"\x1B"
              U"a")},
       {Event::Alt('a')}},
      {{Chars(U"\x1B"
              U"X")},
       {Event::Alt('x')}},
      {{Chars(U"\x1B "), kPause}, {Event::Alt(' ')}},
      {{Chars(U"\x1B"
              U"5")},
       {Event::Alt('5')}},
      {{Chars(U"\x1B\x1B"), kPause}, {Event::Key(27), Event::Key(27)}},
      {{Chars(U"\x1B\r")}, {Event::Key(27), Event::Key(13)}},
      {{Chars(U"\x1B["), kPause}, {Event::Alt('[')}},
      {{Chars(U"\x1BO"), kPause}, {Event::Alt('o')}},
      {{Chars(U"\x1B[1;"), kPause, Chars(U"q")}, {Event::Key('q')}},
      // A control character ends an unfinished sequence and counts itself.
      {{Chars(U"\x1B[12\r")}, {Event::Key(13)}},
      {{Chars(U"\x1B[1\x1B[A")}, {Event::Special(KeyName::kUp)}},
  });
}

// The final letter, or the number before ~, names the key. The second parameter is 1 plus the
// modifiers, with Shift 1, Alt 2 and Ctrl 4: 5 is Ctrl, 3 is Alt and 6 is Ctrl with Shift. A
// sequence must be swallowed up to its final character even when it names no key or its number has
// 100 digits, or its tail would turn up as typed keys.
TEST(InputDecoder, CursorAndFunctionKeySequences) {
  const int ctrl = kCtrl;
  const int shift = kShift;
  Check({
      {{Chars(U"\x1B[A\x1B[B\x1B[C\x1B[D")},
       {Event::Special(KeyName::kUp), Event::Special(KeyName::kDown),
        Event::Special(KeyName::kRight), Event::Special(KeyName::kLeft)}},
      {{Chars(U"\x1BOA\x1BOH\x1BOF")},
       {Event::Special(KeyName::kUp), Event::Special(KeyName::kHome),
        Event::Special(KeyName::kEnd)}},
      {{Chars(U"\x1B[H\x1B[F\x1B[1~\x1B[4~\x1B[7~\x1B[8~")},
       {Event::Special(KeyName::kHome), Event::Special(KeyName::kEnd),
        Event::Special(KeyName::kHome), Event::Special(KeyName::kEnd),
        Event::Special(KeyName::kHome), Event::Special(KeyName::kEnd)}},
      {{Chars(U"\x1B[1;5H\x1B[1;5F")},
       {Event::Special(KeyName::kHome, ctrl), Event::Special(KeyName::kEnd, ctrl)}},
      {{Chars(U"\x1B[1;2A\x1B[1;6D\x1B[1;3C")},
       {Event::Special(KeyName::kUp, shift), Event::Special(KeyName::kLeft, ctrl | shift),
        Event::Special(KeyName::kRight, kAlt)}},
      {{Chars(U"\x1B[2~\x1B[3~\x1B[5~\x1B[6~\x1B[5;5~")},
       {Event::Special(KeyName::kInsert), Event::Special(KeyName::kDelete),
        Event::Special(KeyName::kPageUp), Event::Special(KeyName::kPageDown),
        Event::Special(KeyName::kPageUp, ctrl)}},
      {{Chars(U"\x1BOP\x1BOS\x1B[15~\x1B[17~\x1B[21~\x1B[24~")},
       {Event::Special(KeyName::kF1), Event::Special(KeyName::kF4), Event::Special(KeyName::kF5),
        Event::Special(KeyName::kF6), Event::Special(KeyName::kF10),
        Event::Special(KeyName::kF12)}},
      {{Chars(U"\x1B[1;2P\x1B[15;5~")},
       {Event::Special(KeyName::kF1, shift), Event::Special(KeyName::kF5, ctrl)}},
      // The Linux console's F1 and rxvt's modified keys.
      {{Chars(U"\x1B[[A\x1B[[E")}, {Event::Special(KeyName::kF1), Event::Special(KeyName::kF5)}},
      {{Chars(U"\x1B[a\x1BOd\x1B[7^\x1B[3$")},
       {Event::Special(KeyName::kUp, shift), Event::Special(KeyName::kLeft, ctrl),
        Event::Special(KeyName::kHome, ctrl), Event::Special(KeyName::kDelete, shift)}},
      {{Chars(U"\x1B[Z")}, {Event::Special(KeyName::kBackTab)}},
      // Sequences that are no key leave nothing behind.
      {{Chars(U"\x1B[?1;2c\x1B[I\x1B[99~x")}, {Event::Key('x')}},
      {{Chars(U"\x1B[" + std::u32string(100, U'1') + U"~y")}, {Event::Key('y')}},
  });
}

// The low two bits of the first number are the button (0 left, 1 middle, 2 right, 3 none); 32 is
// added for motion and 64 for the wheel. Motion sent as 35 is 32 + 3 and names no button, so the
// buttons in a Move have to come from the presses seen before. 24 is 8 + 16, Alt and Ctrl. A
// column of 0 stays 0 instead of becoming -1, and the huge one is capped, giving 99998.
TEST(InputDecoder, SgrMouse) {
  Check({
      // Press and release, 1-based in the report, 0-based in the event.
      {{Chars(U"\x1B[<0;1;1M\x1B[<0;1;1m")},
       {Down(0, 0, kLeftButton, kLeftButton), Up(0, 0, kLeftButton, 0)}},
      {{Chars(U"\x1B[<2;80;25M\x1B[<2;80;25m")},
       {Down(79, 24, kRightButton, kRightButton), Up(79, 24, kRightButton, 0)}},
      {{Chars(U"\x1B[<1;5;6M")}, {Down(4, 5, kMiddleButton, kMiddleButton)}},
      // Drag as xterm reports it (motion bit and the button)...
      {{Chars(U"\x1B[<0;10;5M\x1B[<32;11;5M\x1B[<32;12;6M\x1B[<0;12;6m")},
       {Down(9, 4, kLeftButton, kLeftButton), Move(10, 4, kLeftButton), Move(11, 5, kLeftButton),
        Up(11, 5, kLeftButton, 0)}},
      // ...and as tmux does, with no button in the motion.
      {{Chars(U"\x1B[<0;10;5M\x1B[<35;11;5M\x1B[<0;11;5m\x1B[<35;12;5M")},
       {Down(9, 4, kLeftButton, kLeftButton), Move(10, 4, kLeftButton), Up(10, 4, kLeftButton, 0),
        Move(11, 4, 0)}},
      // Two buttons held: each release leaves the other.
      {{Chars(U"\x1B[<0;3;3M\x1B[<2;3;3M\x1B[<35;4;3M\x1B[<0;4;3m\x1B[<2;4;3m")},
       {Down(2, 2, kLeftButton, kLeftButton), Down(2, 2, kRightButton, kLeftButton | kRightButton),
        Move(3, 2, kLeftButton | kRightButton), Up(3, 2, kLeftButton, kRightButton),
        Up(3, 2, kRightButton, 0)}},
      // Shift 4, Alt 8, Ctrl 16.
      {{Chars(U"\x1B[<4;2;2M\x1B[<24;2;2m")},
       {Down(1, 1, kLeftButton, kLeftButton, kShift), Up(1, 1, kLeftButton, 0, kAlt | kCtrl)}},
      {{Chars(U"\x1B[<64;7;8M\x1B[<65;7;8M\x1B[<66;7;8M\x1B[<128;1;1M")},
       {Event::Wheel(6, 7, -1), Event::Wheel(6, 7, 1)}},
      // Malformed reports give nothing; coordinates never go below 0.
      {{Chars(U"\x1B[<0;1M\x1B[<0;0;0M")}, {Down(0, 0, kLeftButton, kLeftButton)}},
      {{Chars(U"\x1B[<0;99999999999;3M")}, {Down(99998, 2, kLeftButton, kLeftButton)}},
  });
}

// In the first report the space is value 0, left pressed, and each ! is 33 - 32 - 1 = 0. In the
// second @ is 64, value 32, a motion. In the third # is 35, value 3, a release: Up can name the
// left button only because the decoder remembers the press.
TEST(InputDecoder, X10Mouse) {
  // Esc [ M and three characters, each 32 plus the value; a release does not
  // say which button.
  Check({
      {{Chars(U"\x1B[M !!\x1B[M@\"!\x1B[M#\"!")},
       {Down(0, 0, kLeftButton, kLeftButton), Move(1, 0, kLeftButton), Up(1, 0, kLeftButton, 0)}},
  });
}

// Decode asks for events at each break and no pause is fed, so the decoder must keep what it has
// read: 1 and 2 from separate feeds are still column 12, which is 11 in the event.
TEST(InputDecoder, SequencesSplitAcrossFeeds) {
  Check({
      {{Chars(U"\x1B"), Chars(U"["), Chars(U"1;5"), Chars(U"H")},
       {Event::Special(KeyName::kHome, kCtrl)}},
      {{Chars(U"\x1B[<0;1"), Chars(U"2;3"), Chars(U"M\x1B[<"), Chars(U"0;12;3m")},
       {Down(11, 2, kLeftButton, kLeftButton), Up(11, 2, kLeftButton, 0)}},
      {{Chars(U"\x1B"), Chars(U"q")}, {Event::Alt('q')}},
  });
}

// Bytes are joined into UTF-8 characters, but an X10 mouse report must be read byte by byte: 0xC3
// gives 195 - 32 - 1 = 162 and 0xA9 gives 169 - 32 - 1 = 136, where decoding would have made them
// one é.
TEST(InputDecoder, Utf8BytesAreCharacters) {
  struct ByteCase {
    std::string bytes;
    Events events;
  };
  const ByteCase cases[] = {
      {"\xE3\x81\x8B\xE3\x81\xAA.bin",  // かな.bin
       {Event::Char(U'か'), Event::Char(U'な'), Event::Key('.'), Event::Key('b'), Event::Key('i'),
        Event::Key('n')}},
      {"caf\xC3\xA9", {Event::Key('c'), Event::Key('a'), Event::Key('f'), Event::Key(0x82)}},
      {"\xE2\x95\x94\xF0\x9F\x98\x80", {Event::Key(0xC9), Event::Char(U'\U0001F600')}},
      // Bytes that are not UTF-8 are nobody's key; what follows them is read.
      {"\xFF"
       "a\xE3\x81"
       "b\xC0\xAF",
       {Event::Key('a'), Event::Key('b')}},
      // Alt and a character; a key sequence between characters.
      {"\x1B\xC3\xA9\x1B[A\xE3\x81\x82",
       {Event::Key(27), Event::Key(0x82), Event::Special(KeyName::kUp), Event::Char(U'あ')}},
      // X10 mouse coordinates are single bytes, 0xC3 among them.
      {"\x1B[M \xC3\xA9", {Event::MouseDown(162, 136, kLeftButton)}},
  };
  for (const ByteCase& c : cases) {
    InputDecoder decoder;
    // The whole string goes in at once, so several events must queue up and come back in order.
    decoder.FeedBytes(c.bytes);
    Events got;
    while (auto event = decoder.Next()) {
      got.push_back(*event);
    }
    EXPECT_EQ(got, c.events) << c.bytes;
  }
}

TEST(InputDecoder, NothingComesOutBeforeASequenceEnds) {
  InputDecoder decoder;
  decoder.FeedBytes("\x1B[<0;4");
  EXPECT_TRUE(decoder.Waiting());
  // The unfinished report must not leak out as Esc, [ and digits.
  EXPECT_EQ(decoder.Next(), std::nullopt);
  decoder.FeedBytes(";2M");
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_EQ(decoder.Next(), Down(3, 1, kLeftButton, kLeftButton));
  // The press still counts after its event has been taken out.
  EXPECT_EQ(decoder.buttons_held(), kLeftButton);
}

}  // namespace
}  // namespace tavro::host
