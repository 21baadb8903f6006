#include "host/headless_backend.h"

#include "host/input_decoder.h"

namespace tavro::host {

std::optional<Event> HeadlessBackend::Poll(int timeout_ms) {
  if (queue_.empty()) {
    if (timeout_ms < 0) {
      throw InputExhausted();
    }
    return std::nullopt;
  }
  Event e = queue_.front();
  queue_.pop_front();
  return e;
}

void HeadlessBackend::Type(std::string_view text) {
  for (char c : text) {
    Push(Event::Key(static_cast<uint8_t>(c)));
  }
}

void HeadlessBackend::TypeUtf8(std::string_view text) {
  InputDecoder decoder;
  decoder.FeedBytes(text);
  while (auto event = decoder.Next()) {
    Push(*event);
  }
}

static bool AnyHolds(const std::vector<std::string>& screens, std::string_view text) {
  for (const auto& screen : screens) {
    if (screen.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool HeadlessBackend::Showed(std::string_view text) const {
  return AnyHolds(presented_, text);
}

bool HeadlessBackend::ShowedUtf8(std::string_view text) const {
  return AnyHolds(presented_utf8_, text);
}

void HeadlessBackend::Click(int64_t x, int64_t y) {
  Push(Event::MouseDown(x, y));
  Push(Event::MouseUp(x, y));
}

}  // namespace tavro::host
