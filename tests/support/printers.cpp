/*
 * Turns input events, search results and scan hits into short text for test failure messages. Each
 * operator lives in its type's namespace, where argument-dependent lookup finds it when GoogleTest
 * prints a value.
 */
#include "support/printers.h"

#include <ios>

namespace tavro::host {

std::ostream& operator<<(std::ostream& os, const Event& e) {
  // Modifiers come in a fixed order and each brings its own plus sign, so Ctrl and Shift held
  // together give "Ctrl+Shift+" directly before the key name or the position.
  auto mods = [&] {
    if (e.mods & kCtrl) {
      os << "Ctrl+";
    }
    if (e.mods & kAlt && e.type != Event::Type::kAlt) {
      os << "Alt+";
    }
    if (e.mods & kShift) {
      os << "Shift+";
    }
  };
  switch (e.type) {
    case Event::Type::kKey:
      return os << "Key(" << e.code << ")";
    case Event::Type::kChar:
      // Hex and upper case stay set on a stream, so both are undone here; otherwise later numbers
      // in the same message would print in hex. Code 0x3042 prints as U+3042, and 0x41 as U+41
      // without padding.
      return os << "Char(U+" << std::hex << std::uppercase << e.code << std::dec << std::nouppercase
                << ")";
    case Event::Type::kSpecial:
      os << "Special(";
      mods();
      return os << KeyNameText(e.key) << ")";
    case Event::Type::kAlt:
      return os << "Alt(" << e.code << ")";
    case Event::Type::kMouseDown:
      os << "MouseDown(";
      mods();
      return os << e.x << "," << e.y << " button " << e.button << " held " << e.buttons << ")";
    case Event::Type::kMouseMove:
      os << "MouseMove(";
      mods();
      return os << e.x << "," << e.y << " held " << e.buttons << ")";
    case Event::Type::kMouseUp:
      os << "MouseUp(";
      mods();
      return os << e.x << "," << e.y << " button " << e.button << " held " << e.buttons << ")";
    case Event::Type::kWheel:
      return os << "Wheel(" << e.x << "," << e.y << " " << e.code << ")";
    case Event::Type::kResize:
      return os << "Resize(" << e.x << "x" << e.y << ")";
  }
  // Reached only by a type value outside the cases above.
  return os << "Event(?)";
}

}  // namespace tavro::host

namespace tavro::search {

std::ostream& operator<<(std::ostream& out, const SearchResult& result) {
  switch (result.status) {
    case SearchResult::Status::kFound:
      return out << "found at " << result.offset;
    case SearchResult::Status::kNotFound:
      return out << "not found";
    case SearchResult::Status::kCancelled:
      return out << "cancelled";
  }
  // A status outside the three cases prints nothing.
  return out;
}

}  // namespace tavro::search

namespace tavro::relsearch {

std::ostream& operator<<(std::ostream& out, const Hit& hit) {
  return out << "{offset " << hit.offset << ", first letter " << hit.first_value << "}";
}

}  // namespace tavro::relsearch
