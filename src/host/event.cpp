/*
 * Turns a key into its display text through a static table indexed by the enum's value, so the
 * strings must keep KeyName's order: kUp, 1, gives "Up".
 */
#include "host/event.h"

namespace tavro::host {

const char* KeyNameText(KeyName key) {
  static const char* const kNames[] = {"None",     "Up",   "Down", "Left",   "Right",  "PageUp",
                                       "PageDown", "Home", "End",  "Insert", "Delete", "BackTab",
                                       "F1",       "F2",   "F3",   "F4",     "F5",     "F6",
                                       "F7",       "F8",   "F9",   "F10",    "F11",    "F12"};
  return kNames[static_cast<int>(key)];
}

}  // namespace tavro::host
