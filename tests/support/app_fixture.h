#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/window.h"
#include "base/cp437.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "support/answering_boxes.h"
#include "support/picture_rows.h"
#include "support/temp_folder.h"

namespace tavro::testing {

// Runs each test in a fresh folder of its own, which is the current
// directory while the test runs (the working copy is "Temp.dat" there).
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace();
    ASSERT_TRUE(folder_->made());
    in_folder_.emplace(folder_->path());
    // Journals of writes in place go to a folder of the test's own, not the
    // user's (programs the test runs inherit it).
    ::setenv("XDG_STATE_HOME", (folder_->path() / ".state").c_str(), 1);
  }
  void TearDown() override {
    in_folder_.reset();
    folder_.reset();
  }

  static void WriteFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A Unix socket bound to `name`; it stays in the folder once closed.
  static void MakeSocket(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // `count` bytes counting up from `first`, wrapping at 256.
  static std::string Bytes(size_t count, int first = 0) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
      out += static_cast<char>((first + static_cast<int>(i)) & 0xFF);
    }
    return out;
  }
  const std::filesystem::path& dir() const { return folder_->path(); }
  // The current directory from before the test.
  const std::filesystem::path& old_dir() const { return in_folder_->old(); }

 private:
  std::optional<TempFolder> folder_;
  std::optional<InFolder> in_folder_;
};

// While it lives, writes that would make a file longer than `bytes` fail
// as on a full disk.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*old_handler_)(int) = nullptr;
};

// The whole window on the headless backend.
class AppTest : public TempFolderTest {
 protected:
  // Screen cell of a pane's inner cell (x, y).
  struct Pane {
    int64_t left;
    int64_t top;
  };
  static constexpr Pane kOffsetPane{2, 5};
  static constexpr Pane kHexPane{12, 5};
  static constexpr Pane kTextPane{46, 5};

  // Builds the window and runs the load handler; answers to boxes the load
  // handler shows must be queued before.
  void Start() {
    app::BuildWindow(form, state);
    form.Start();
  }
  // Starts on a working copy that holds `bytes`. An empty working copy is
  // "File not found", whose box is closed.
  void StartWith(std::string_view bytes) {
    if (bytes.empty()) {
      backend.Enter();
    }
    WriteFile("Temp.dat", bytes);
    Start();
  }
  // The same, with `table` as ASCII.TBL, the table the window loads at start.
  void StartWith(std::string_view bytes, std::string_view table) {
    WriteFile("ASCII.TBL", table);
    StartWith(bytes);
  }
  // The same, with the focus on the hex pane.
  void StartInHexPane(std::string_view bytes) {
    StartWith(bytes);
    Focus("Picture2");
  }
  // `length` bytes of `filler` with each of `words` written over it at its
  // offset.
  static std::string Filled(size_t length,
                            char filler,
                            std::initializer_list<std::pair<size_t, std::string>> words) {
    std::string bytes(length, filler);
    for (const auto& [at, word] : words) {
      bytes.replace(at, word.size(), word);
    }
    return bytes;
  }
  // Queues File > Open and `name` for its input box.
  void OpenNamed(std::string_view name) {
    Choose('f', 'o');
    backend.Answer(name);
  }
  // Overtypes the page's first byte from the text pane.
  void TypeFirstByte(char c) {
    Press(kTextPane, 0, 0);
    Send(host::Event::Key(static_cast<unsigned char>(c)));
  }
  // Delivers everything queued.
  void Run() { form.DeliverPending(); }
  void Send(const host::Event& e) {
    backend.Push(e);
    Run();
  }
  void Press(const Pane& pane, int64_t x, int64_t y, int buttons = host::kLeftButton) {
    Send(host::Event::MouseDown(pane.left + x, pane.top + y, buttons));
  }
  void Release(const Pane& pane, int64_t x, int64_t y, int button = host::kLeftButton) {
    Send(host::Event::MouseUp(pane.left + x, pane.top + y, button));
  }
  void Click(const Pane& pane, int64_t x, int64_t y) {
    Press(pane, x, y);
    Release(pane, x, y);
  }
  // Moves the focus to the control `name` with Tab, as a user does.
  void Focus(std::string_view name) {
    for (int tabs = 0; tabs < 8 && !Focused(name); ++tabs) {
      Send(host::Event::Key(9));
    }
    ASSERT_TRUE(Focused(name)) << name << " takes no focus";
  }
  bool Focused(std::string_view name) const {
    return form.focus() != nullptr && form.focus()->name() == name;
  }
  // Chooses a menu item by its title's and its own access letters.
  void Choose(char title, char item) {
    backend.Push(host::Event::Alt(title));
    backend.Push(host::Event::Key(item));
  }

  const host::Screen& screen() { return form.Compose(); }
  std::string Row(int64_t y) { return screen().Row(y); }
  std::string Text(int64_t x, int64_t y, int64_t n) { return screen().Text(x, y, n); }
  // A pane's image or a label's caption as the next screen shows them: the
  // render step draws them from the state first.
  std::string PaneRow(const char* pane, int64_t row) {
    form.Compose();
    return testing::ImageRow(form.picture(pane), row);
  }
  std::string Caption(const char* label) {
    form.Compose();
    return form.label(label).caption();
  }

  host::HeadlessBackend backend;
  host::Form form{backend};
  // Boxes a test may answer itself; unanswered ones are the form's own.
  AnsweringBoxes answers{form};
  State state{form, answers};
};

}  // namespace tavro::testing
