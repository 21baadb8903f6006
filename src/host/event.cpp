#include "host/event.h"

#include <ios>
#include <ostream>

namespace tavro::host {

const char* KeyNameText(KeyName key) {
  static const char* const kNames[] = {"None",     "Up",   "Down", "Left",   "Right",  "PageUp",
                                       "PageDown", "Home", "End",  "Insert", "Delete", "BackTab",
                                       "F1",       "F2",   "F3",   "F4",     "F5",     "F6",
                                       "F7",       "F8",   "F9",   "F10",    "F11",    "F12"};
  return kNames[static_cast<int>(key)];
}

std::ostream& operator<<(std::ostream& os, const Event& e) {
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
  return os << "Event(?)";
}

}  // namespace tavro::host
