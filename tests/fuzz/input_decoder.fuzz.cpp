// Feeds arbitrary input to the decoder. Byte 0xFE stands for the pause that
// ends a waiting Esc; every other byte is one character.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "host/input_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavro::host::Event;
  tavro::host::InputDecoder decoder;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE) {
      decoder.Timeout();
    } else {
      decoder.FeedChar(data[i]);
    }
    while (auto event = decoder.Next()) {
      bool bad = false;
      if (event->type == Event::Type::kKey) {
        bad = event->code < 0 || event->code > 255;
      } else if (event->type == Event::Type::kChar) {
        // Never a control character or what is no character at all.
        bad = event->code <= 0x9F || event->code > 0x10FFFF ||
              (event->code >= 0xD800 && event->code <= 0xDFFF);
      } else if (event->IsMouse()) {
        bad = event->x < 0 || event->y < 0 || (event->buttons & ~7) != 0;
      }
      tavro::fuzzing::Check(!bad && (decoder.buttons_held() & ~7) == 0);
    }
  }
  return 0;
}
