#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"
#include "host/boxes.h"
#include "host/controls.h"
#include "host/event.h"
#include "host/screen.h"

namespace tavro::host {

// The events a handler can be bound to.
enum class EventKind {
  kLoad,        // the window, before it is shown
  kChange,      // a scroll bar's value changed
  kClick,       // a menu item chosen; a press and release on a picture box
  kMouseDown,   // picture box, inside its inner area
  kMouseMove,   // picture box, over it or while it holds the mouse
  kMouseUp,     // picture box that holds the mouse
  kKeyPress,    // a character code 0 to 255, to the control with the focus
  kKeyDown,     // a key without a code (or a kChar), to the control with the focus
  kKeyPreview,  // the window sees every key first and may set `handled`
  kQueryClose,  // the window, before its control menu or Alt+F4 closes it;
                // setting `handled` keeps it open
};

// What an event hands its handler. Handlers may change the fields, as the
// run time passes them by reference.
struct EventArgs {
  int key_code = 0;
  int buttons = 0;
  int shift = 0;
  int64_t x = 0;
  int64_t y = 0;
  int64_t value = 0;  // kChange: the scroll bar's new value
  Event event;
  bool handled = false;
};

using Handler = std::function<void(EventArgs&)>;

struct WindowProperties {
  std::string name;
  std::string caption;
  Rect rect;  // screen cells, outer
  uint8_t back = kBlue;
  uint8_t fore = kBlack;
};

// The form run time: one window with its controls and menus, the event
// bindings, focus and mouse capture, modal boxes, and the event loop.
// form.cpp builds the window, runs the loop, dispatches keys and moves the
// focus; mouse.cpp holds the mouse capture and the scroll bar's mouse;
// menus.cpp the menu bar and drop-downs; boxes.cpp the modal boxes.
class Form : public Boxes {
 public:
  explicit Form(Backend& backend);
  ~Form() override;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // --- Building the window (hidden until Run shows it).
  void CreateWindow(const WindowProperties& properties);
  PictureBox& AddPictureBox(std::string name, Rect rect, uint8_t back, uint8_t fore, int tab);
  Label& AddLabel(std::string name, Rect rect, uint8_t back, uint8_t fore, std::string caption);
  // A vertical scroll bar attached to the window's right edge.
  ScrollBar& AddScrollBar(std::string name, int tab);
  void AddMenuEntry(MenuEntry entry);
  // Shows or hides the check mark of the menu entry `name`.
  void SetMenuChecked(std::string_view name, bool checked);
  // Binds a handler to an event of the window, a control or a menu entry;
  // std::logic_error for a name that is none of them, which would never fire.
  void Bind(std::string_view control, EventKind kind, Handler handler);
  // What draws the controls' contents from the program's state: run before
  // every screen is composed.
  void SetRenderer(std::function<void()> render) { render_ = std::move(render); }

  // --- Controls by name.
  PictureBox& picture(std::string_view name);
  Label& label(std::string_view name);
  ScrollBar& scroll_bar(std::string_view name);
  const std::vector<MenuEntry>& menu_entries() const { return menu_; }
  const WindowProperties& window() const { return window_; }
  bool window_visible() const { return visible_; }
  // The colours the backend shows (Backend::colours).
  int colours() const { return backend_.colours(); }
  // Screen cell of a control's top-left outer cell.
  int64_t ScreenX(const Control& control) const;
  int64_t ScreenY(const Control& control) const;

  // --- Running.
  // Runs the load handler, shows the window and delivers events until the
  // window is gone. Returns the exit code: 0, or 255 after a fatal error.
  int Run();
  // Runs the load handler and shows the window (Run's first steps).
  void Start();
  // Shows the window at once: for a load handler with long work to do.
  void Show();
  // Delivers one event to its handler; errors nothing handles end the run
  // with the fatal error report.
  void Deliver(const Event& event);
  // Delivers what the backend has queued without waiting for more, with the
  // scroll bar repeats that fall due meanwhile (for tests).
  void DeliverPending();
  // Ends the run after the current handler (Exit).
  void End() { running_ = false; }
  bool running() const { return running_; }
  int exit_code() const { return exit_code_; }

  // --- Focus.
  Control* focus() const { return focus_; }

  // --- Modal boxes (Boxes). While one is up, no event reaches the window.
  // Bytes that are not UTF-8 show as the replacement character.
  void Message(std::string_view text) override;
  std::string Input(std::string_view prompt,
                    std::string_view title,
                    std::string_view initial = {}) override;
  bool Ask(std::string_view text, bool default_yes = false) override;
  Answer AskYesNoCancel(std::string_view text) override;
  // As tall as its lines up to the rows from the screen's top to the
  // window's last row, scrolled with the arrows, PgUp, PgDn, Home, End and
  // the wheel.
  std::optional<ListPick> List(std::string_view title,
                               const std::vector<std::string>& lines,
                               std::string_view hint,
                               std::string_view keys,
                               size_t selected = 0) override;

  // --- Drawing.
  // Draws the whole screen model from the window, its controls, an open
  // menu and the boxes that are up, after the renderer has drawn the
  // controls' contents.
  const Screen& Compose();
  // Composes and presents.
  void Refresh() override;
  const Screen& screen() const { return screen_; }

  // Other input that arrives meanwhile is kept for later delivery.
  bool EscapePressed() override;

  // Which menu is open: a title's name, "control" for the control menu, or "".
  std::string open_menu() const;

  struct Box;

 private:
  // What a press holds until the last button is released.
  struct Capture {
    enum class Part {
      kNothing,  // a label, a frame, the desktop: the drag goes nowhere
      kPointer,  // a picture box's inner area: its pointer events
      kThumb,    // the scroll bar's thumb, which follows the drag
      kLineUp,   // the scroll bar's arrows and trough, which repeat
      kLineDown,
      kPageUp,
      kPageDown,
    };
    Control* control = nullptr;  // nullptr: outside every control
    Part part = Part::kNothing;
    int64_t x = 0;  // where the pointer is now
    int64_t y = 0;
  };
  // A held arrow or trough steps again after the delay, then at the interval.
  static constexpr int64_t kRepeatDelayMs = 400;
  static constexpr int64_t kRepeatIntervalMs = 75;
  // The open menu: a title's index or kControlMenu (-1: none), whether its
  // items are dropped down, and the selected item.
  struct MenuState {
    static constexpr int kControlMenu = -2;
    int title = -1;
    bool items_open = false;
    int item = -1;
  };

  Control* Find(std::string_view name) const;
  Control* ControlAt(int64_t sx, int64_t sy) const;
  Handler* Binding(std::string_view control, EventKind kind);
  bool Fire(std::string_view control, EventKind kind, EventArgs& args);
  void Dispatch(const Event& event);
  void DispatchKey(const Event& event);
  bool ScrollBarKey(ScrollBar& bar, const Event& event);
  void MoveFocus(int direction);
  void CloseWindow();
  // Control menu Close and Alt+F4: closes unless the kQueryClose handler
  // keeps the window open.
  void RequestClose();
  void Fatal(std::string_view message);
  // Runs a handler; an error that nothing handled ends with the fatal report.
  void Guarded(const std::function<void()>& run);
  std::optional<Event> NextEvent(int timeout_ms);

  // The mouse.
  void DispatchMouse(const Event& event);
  void Press(const Event& event);
  void CapturedMouse(const Event& event);
  void PointerMouse(const Event& event);
  void ReleaseCapture();
  Capture::Part ScrollBarPart(const ScrollBar& bar, int64_t sx, int64_t sy) const;
  void PressScrollBar(ScrollBar& bar, const Event& event);
  static void StepScrollBar(ScrollBar& bar, Capture::Part part);
  void DragThumb(ScrollBar& bar, int64_t sy);
  // The timed repeat of a held scroll bar part.
  bool RepeatDue() const;
  // How long to wait for input: until the next repeat, else `idle_ms`.
  int WaitTimeout(int idle_ms) const;
  void Repeat();

  // Menus.
  std::vector<const MenuEntry*> Titles() const;
  std::vector<const MenuEntry*> Items(std::string_view title) const;
  // The entries of title `title` (an index), or of the control menu.
  std::vector<const MenuEntry*> MenuItems(int title) const;
  int64_t TitleX(size_t index) const;
  Rect DropDownRect() const;
  bool menu_open() const { return menu_state_.title != -1; }
  void OpenMenu(int title, bool with_items);
  // Alt plus a title's access letter.
  void OpenMenuByAccessKey(int code);
  // A press on the menu bar at screen column x.
  void OpenMenuAt(int64_t x);
  void CloseMenu();
  bool MenuKey(const Event& event);
  bool MenuMouse(const Event& event);
  void ChooseItem(const MenuEntry& item);
  void DrawMenuBar(Screen& screen) const;
  // The open menu's items, drawn over the controls.
  void DrawDropDown(Screen& screen) const;

  // Boxes.
  void ShowMessage(std::vector<std::string> lines);
  // The row below the last a box may take: the window's own last row, as a
  // terminal just the window's size shows nothing below it.
  int64_t BoxBottom() const;
  int RunBox(Box& box);
  void DrawBox(Screen& screen, const Box& box) const;

  Backend& backend_;
  Screen screen_;
  WindowProperties window_;
  bool visible_ = false;
  bool running_ = false;
  int exit_code_ = 0;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<MenuEntry> menu_;
  std::vector<MenuEntry> control_menu_;
  std::map<std::pair<std::string, EventKind>, Handler, std::less<>> bindings_;
  Control* focus_ = nullptr;
  std::optional<Capture> capture_;
  int64_t repeat_at_ = -1;  // backend time of the next repeat; -1: none
  MenuState menu_state_;
  std::vector<Box*> boxes_;
  std::deque<Event> pending_;
  std::function<void()> render_;
};

}  // namespace tavro::host
