/*
 * Plays back a queue of events and pauses in order, on a clock that only Poll moves. Type,
 * TypeUtf8 and Click append through Push; Poll uses up the pauses at the front, then hands out the
 * next event. The Showed searches see only screens presented while recording.
 */
#include "host/headless_backend.h"

#include "host/input_decoder.h"

namespace tavro::host {

std::optional<Event> HeadlessBackend::Poll(int timeout_ms) {
  int64_t waited = 0;
  while (!queue_.empty() && queue_.front().pause_ms >= 0) {
    int64_t& pause = queue_.front().pause_ms;
    // A poll that does not wait (0) passes a pause whole, as does one that
    // waits without a limit: only a timed wait can end inside one.
    if (timeout_ms > 0 && pause > timeout_ms - waited) {
      // The rest of the pause stays queued: with 250 ms queued and a timeout of 100, this poll
      // moves the clock by 100 and the next one finds 150.
      pause -= timeout_ms - waited;
      now_ms_ += timeout_ms - waited;
      return std::nullopt;
    }
    waited += pause;
    now_ms_ += pause;
    queue_.pop_front();
  }
  if (queue_.empty()) {
    if (timeout_ms < 0) {
      throw InputExhausted();
    }
    return std::nullopt;
  }
  Event e = queue_.front().event;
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
