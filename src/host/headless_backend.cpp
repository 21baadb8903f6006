#include "host/headless_backend.h"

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

bool HeadlessBackend::Showed(std::string_view text) const {
  for (const auto& screen : presented_) {
    if (screen.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void HeadlessBackend::Click(int64_t x, int64_t y) {
  Push(Event::MouseDown(x, y));
  Push(Event::MouseUp(x, y));
}

}  // namespace tavro::host
