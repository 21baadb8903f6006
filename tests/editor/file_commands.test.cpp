/*
 * Drives the editor's File commands (Open, Save, Save As, Close, Exit) and start-up on a named
 * file through a headless backend, then checks the disk, the screen and the program's state. Open
 * copies a file into the working copy Temp.dat, edits go into that copy, and a save writes it out,
 * so the tests compare the two files. Temp.dat.unsaved beside it marks edits not yet saved and
 * outlives a run. Menu choices, names and answers are queued first and then delivered in order by
 * Run, so an answer has to be queued before the box that takes it. A queue count of zero
 * afterwards shows that no key was left over.
 */
#include "editor/file_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "editor/progress.h"
#include "files/journal.h"
#include "support/app_fixture.h"
#include "support/bytes.h"
#include "support/printers.h"

namespace tavro::editor {
namespace {

namespace fs = std::filesystem;
using host::Event;
using testing::HexOf;

// Adds helpers to the application fixture, whose backend, form and state the tests share. The
// paths are relative, so the current folder has to be the test's own. TypeFirstByte, Press and
// Send take effect at once, while Choose, OpenNamed and SaveAsNamed only queue input that waits
// for Run.
class FileCommandsTest : public testing::AppTest {
 protected:
  // Queues File > Save As and `name` for its input box.
  void SaveAsNamed(std::string_view name) {
    Choose('f', 'a');
    backend.Answer(name);
  }
  // Reads Temp.dat by its path, afresh on each call, so an edit shows here only once it has
  // reached the disk. If the path has been removed or replaced, this is no longer the file the
  // program holds open.
  std::string Disk() { return ReadFile("Temp.dat"); }
  // Everything in the test's folder, by name.
  std::set<std::string> Folder() {
    // A set, because directory_iterator gives entries in no fixed order; tests can then compare
    // with a literal set.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // The hex pane's first row.
  std::string FirstHexRow() { return PaneRow("Picture2", 0); }
  // Identifies the file behind a name, so that a file rewritten in place can be told from one
  // replaced by another with equal bytes. lstat does not follow a symbolic link, so a link put in
  // place of the file would give a different number. If lstat fails, the expectation fails and the
  // zeroed struct yields 0.
  static ino_t Inode(const char* name) {
    struct stat st {};
    EXPECT_EQ(::lstat(name, &st), 0);
    return st.st_ino;
  }
  bool PanesBlank() {
    for (const char* pane : {"Picture1", "Picture2", "Picture3"}) {
      // A page is 12 rows of 16 bytes, 192 in all, which is why file sizes in these tests are
      // often multiples of 192.
      for (int64_t r = 0; r < 12; ++r) {
        if (PaneRow(pane, r).find_first_not_of(' ') != std::string::npos) {
          return false;
        }
      }
    }
    return true;
  }
};

TEST_F(FileCommandsTest, OpenCopiesTheNamedFileInAndShowsIt) {
  // The old working copy is 576 bytes and the new file 200, so the comparison of Disk() with data
  // also proves that no tail of the longer contents is left behind.
  StartWith(Bytes(192 * 3));
  const std::string data = Bytes(200, 0x41);
  WriteFile("data.bin", data);
  backend.Record();
  OpenNamed("data.bin");
  Run();

  EXPECT_TRUE(backend.Showed("Open file..."));
  EXPECT_TRUE(backend.Showed("Tavro 2.0 BETA 2"));
  EXPECT_EQ(Disk(), data);
  EXPECT_EQ(ReadFile("data.bin"), data);
  EXPECT_EQ(Caption("Filename"), "data.bin");
  EXPECT_EQ(Caption("Status"), "Ready") << "a short copy shows no progress";
  // The maximum is the size divided by 192, rounded down: 200 bytes give 1, so the pages are 0 and
  // 1.
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 1);
  // The mark covers both hex digits of the byte under the cursor, so byte 0 is hidden and only the
  // 15 bytes after it can be compared.
  EXPECT_EQ(FirstHexRow(), "\xDB\xDB" + HexOf(data.substr(1, 15))) << "the cursor marked at 0";
  EXPECT_TRUE(state.working_copy.is_open());
  EXPECT_FALSE(state.working_copy.modified());
}

TEST_F(FileCommandsTest, TypedNamesAreSpeltInUtf8OnDisk) {
  StartWith(Bytes(10));
  WriteFile("caf\xC3\xA9.bin", "accented");  // café.bin as the file system spells it
  // The name is typed in the program's own characters: é is code 130.
  OpenNamed("caf\x82.bin");
  Run();
  EXPECT_EQ(Disk(), "accented");
  EXPECT_EQ(Caption("Filename"), "caf\x82.bin");
  // Typing over the first byte makes the copy differ from the file opened, so the saved contents
  // prove that the working copy was written and not the old file.
  TypeFirstByte('A');
  SaveAsNamed("r\x82sum\x82.bin");
  Run();
  EXPECT_EQ(ReadFile("r\xC3\xA9sum\xC3\xA9.bin"), "Accented");
  // A failure names the file as typed.
  backend.Record();
  OpenNamed("na\x8Fve");
  // Closes the message box. Without it the box would have no key to end it.
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("na\x8Fve"));
}

TEST_F(FileCommandsTest, NamesOutsideCodePage437AreTypedShownAndSavedAsTheyAre) {
  StartWith(Bytes(10));
  WriteFile("\xE3\x81\x8B\xE3\x81\xAA.bin", "kana");  // かな.bin
  Choose('f', 'o');
  // TypeUtf8 is needed here because OpenNamed takes its name in code page 437, which has no kana.
  backend.TypeUtf8("かな.bin");
  backend.Enter();
  Run();
  EXPECT_EQ(Disk(), "kana");
  EXPECT_EQ(form.label("Filename").caption_utf8(), "かな.bin");
  // The caption could hold the right name while the drawing lost it, so the drawn screen is
  // checked as well.
  EXPECT_NE(screen().ToUtf8().find("かな.bin"), std::string::npos);
  TypeFirstByte('K');
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile("かな.bin"), "Kana");
  // A failure names the file in its own characters.
  backend.Record();
  Choose('f', 'o');
  backend.TypeUtf8("ない.bin");
  backend.Enter();
  // The first Enter ends the input box, the second closes the message about the missing file.
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.ShowedUtf8("ない.bin"));
  EXPECT_EQ(form.label("Filename").caption_utf8(), "かな.bin");
}

TEST_F(FileCommandsTest, ANameThatIsNotUtf8KeepsItsBytes) {
  // Given on the command line: shown with a replacement character, saved to
  // under the very bytes it came with.
  const std::string name = "odd\xFF.bin";
  WriteFile("Temp.dat", "old");
  WriteFile(name, "bytes");
  state.startup_file = name;
  Start();
  EXPECT_EQ(Disk(), "bytes");
  EXPECT_NE(screen().ToUtf8().find("odd\uFFFD.bin"), std::string::npos);
  TypeFirstByte('B');
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile(name), "Bytes");
  // These are the names the file would get if the shown text, and not the stored bytes, were used
  // for saving. Neither may appear in the folder.
  EXPECT_EQ(Folder().count("odd?.bin"), 0u);
  EXPECT_EQ(Folder().count("odd\uFFFD.bin"), 0u);
}

TEST_F(FileCommandsTest, AnEmptyFileOpensAsAnEmptyWorkingCopy) {
  StartWith(Bytes(300));
  WriteFile("empty.bin", "");
  backend.Record();
  OpenNamed("empty.bin");
  Run();
  EXPECT_FALSE(backend.Showed("File not found"));
  // No answer was queued for a box, so opening a file of zero bytes must not be treated as a
  // failure.
  EXPECT_EQ(backend.queued(), 0u) << "no box";
  EXPECT_EQ(Caption("Filename"), "empty.bin");
  EXPECT_TRUE(state.working_copy.is_open());
  EXPECT_EQ(Disk(), "");
  EXPECT_TRUE(PanesBlank());
  // With 0 bytes there is only page 0, and the 300 bytes shown before must leave nothing in the
  // panes.
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 0);

  // The first row takes the cursor at offset 0, and typing writes there.
  Press(kTextPane, 0, 0);
  // The offset text carries a leading blank before the number, here and in the other tests that
  // read it.
  EXPECT_EQ(Caption("Offset"), " 0");
  Send(Event::Key('H'));
  Send(Event::Key('i'));
  EXPECT_EQ(Disk(), "Hi");
  // 'H' is 0x48 and 'i' is 0x69. Only four digits are compared because the cursor mark may follow
  // them.
  EXPECT_EQ(FirstHexRow().substr(0, 4), "4869");
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile("empty.bin"), "Hi");
}

TEST_F(FileCommandsTest, CancelOrAnEmptyAnswerChangesNothing) {
  struct Case {
    const char* what;
    char item;
    bool escape;
  };
  const Case cases[] = {
      {"Open, Esc", 'o', true},
      {"Open, empty", 'o', false},
      {"Save As, Esc", 'a', true},
      {"Save As, empty", 'a', false},
  };
  StartWith(Bytes(300));
  // The edit comes before the snapshots below, so they include the unsaved mark in the folder and
  // the cursor on screen. A cancelled command has to keep both.
  TypeFirstByte('Q');
  const std::string before = Disk();
  const std::string shown = screen().ToString();
  const std::set<std::string> files = Folder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Choose('f', c.item);
    if (c.escape) {
      // Some text is typed before Esc, to show that Esc drops a name already entered and does not
      // act on it.
      backend.Type("typed");
      backend.Escape();
    } else {
      backend.Enter();
    }
    Run();
    EXPECT_EQ(backend.queued(), 0u);
    EXPECT_EQ(Disk(), before);
    EXPECT_EQ(Folder(), files);
    EXPECT_EQ(Caption("Filename"), "temp.dat");
    EXPECT_TRUE(state.working_copy.is_open());
    EXPECT_TRUE(state.working_copy.modified());
    EXPECT_EQ(screen().ToString(), shown) << "the cursor marks stay";
  }
}

TEST_F(FileCommandsTest, FailedOpenIsToldAndKeepsTheWorkingCopyAndName) {
  StartWith(Bytes(300));
  fs::create_directory("folder");
  MakeSocket("sock");
  WriteFile("secret.bin", "secret");
  // Removes every permission, so reading fails for an ordinary user. Root bypasses the check,
  // hence the skip in the loop.
  fs::permissions("secret.bin", fs::perms::none);
  struct Case {
    const char* name;
    const char* message;
    bool needs_non_root;
  };
  const Case cases[] = {
      {"missing.bin", "File not found: missing.bin", false},
      {"folder", "folder is a directory, not a regular file", false},
      {"sock", "sock is a socket, not a regular file", false},
      {"nodir/x.bin", "File not found: nodir/x.bin", false},
      {"secret.bin", "Permission denied: secret.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) {
      continue;  // root reads any file
    }
    backend.Record();
    OpenNamed(c.name);
    // Queued ahead for the message box. The zero count after Run shows that a box did appear and
    // took it.
    backend.Enter();
    Run();
    EXPECT_TRUE(backend.Showed(c.message));
    EXPECT_EQ(backend.queued(), 0u);
    EXPECT_EQ(Disk(), Bytes(300));
    EXPECT_EQ(Caption("Filename"), "temp.dat");
    EXPECT_TRUE(state.working_copy.is_open()) << "reopened";
    // All 16 bytes show as digits with no cursor mark, while an Open that succeeds marks byte 0. A
    // failed one therefore leaves the cursor alone too.
    EXPECT_EQ(FirstHexRow(), HexOf(Bytes(16)));
  }
}

TEST_F(FileCommandsTest, OpenAsksBeforeDiscardingUnsavedChanges) {
  StartWith(Bytes(300));
  WriteFile("data.bin", "new data");
  TypeFirstByte('Q');

  backend.Record();
  OpenNamed("data.bin");
  // Answers the discard question. It comes after the name in the queue, since the question appears
  // once the name has been entered.
  backend.Push(Event::Key('n'));
  Run();
  EXPECT_TRUE(backend.Showed("Temp.dat holds changes that were not saved."));
  EXPECT_TRUE(backend.Showed("Discard them?"));
  EXPECT_EQ(Disk()[0], 'Q');
  EXPECT_EQ(Caption("Filename"), "temp.dat");
  EXPECT_TRUE(state.working_copy.modified());

  // The same command again: the refusal above kept the edits, so the question comes back, and this
  // time the answer lets the copy go ahead.
  OpenNamed("data.bin");
  backend.Push(Event::Key('y'));
  Run();
  EXPECT_EQ(Disk(), "new data");
  EXPECT_EQ(Caption("Filename"), "data.bin");
  EXPECT_FALSE(state.working_copy.modified());

  // Nothing typed since: no question.
  WriteFile("other.bin", "other");
  OpenNamed("other.bin");
  Run();
  EXPECT_EQ(Disk(), "other");
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(FileCommandsTest, SavedChangesNeedNoDiscardQuestion) {
  StartWith(Bytes(300));
  WriteFile("data.bin", Bytes(300));
  OpenNamed("data.bin");
  Run();
  TypeFirstByte('Q');
  // Save and the Open below are both queued before the one Run, so the save is finished, and the
  // edit no longer counts as unsaved, by the time Open looks.
  Choose('f', 's');
  WriteFile("next.bin", "next");
  OpenNamed("next.bin");  // a question would wait for an answer never queued
  Run();
  EXPECT_EQ(ReadFile("data.bin")[0], 'Q');
  EXPECT_EQ(Disk(), "next");
}

// Open and Close leave "Ready" in place of what was said of the file before;
// Save and Save As say what they wrote.
TEST_F(FileCommandsTest, StatusAfterOpenCloseAndSave) {
  StartWith(Bytes(300));
  WriteFile("data.bin", Bytes(20));
  Press(kTextPane, 1, 0);
  // Guards the check after Open. If the click had left the status at "Ready", that check would
  // pass even if Open never touched it.
  ASSERT_NE(Caption("Status"), "Ready");
  OpenNamed("data.bin");
  Run();
  EXPECT_EQ(Caption("Status"), "Ready") << "after Open";
  TypeFirstByte('Q');
  Choose('f', 's');
  Run();
  EXPECT_EQ(Caption("Status"), "Saved data.bin, 20 bytes");
  SaveAsNamed("copy.bin");
  Run();
  EXPECT_EQ(Caption("Status"), "Saved copy.bin, 20 bytes");
  // Puts another text in the status again, so that the "Ready" after Close is known to come from
  // Close.
  Press(kTextPane, 1, 0);
  Choose('f', 'c');
  Run();
  EXPECT_EQ(Caption("Status"), "Ready") << "after Close";
}

TEST_F(FileCommandsTest, OpenWhilePageFiveIsShown) {
  StartWith(Bytes(192 * 10));
  // Ten pages of 192 bytes allow page 5. The cursor index counts from the start of the page, so
  // index 3 here is byte 963.
  form.scroll_bar("VScroll1").SetValue(5);
  state.cursor_index = 3;

  // A file whose last page is 5 or more: page 5 of it, the Offset text kept.
  WriteFile("long.bin", std::string(192 * 8, 'a'));
  // A value that matches no cursor position, so that an Offset text worked out anew could not be
  // mistaken for one that was kept.
  state.offset_shown = 4321;
  OpenNamed("long.bin");
  Run();
  EXPECT_EQ(state.page_number, 5);
  EXPECT_EQ(Caption("Offset"), " 4321");
  // Page 5 starts at 5 * 192 = 960, which is 3C0 in hex.
  EXPECT_EQ(PaneRow("Picture1", 0), "00003C0 ");

  // A shorter one pulls the scroll bar down to its last page.
  WriteFile("short.bin", std::string(192 * 2 + 10, 'b'));
  OpenNamed("short.bin");
  Run();
  // 394 bytes divided by 192 give 2 as the last page, so the value 5 is out of range and is pulled
  // down.
  EXPECT_EQ(form.scroll_bar("VScroll1").value(), 2);
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(state.cursor_index, 3);
  // The page has changed, so the offset is worked out anew: 2 * 192 + 3 = 387. The first row then
  // starts at 384, which is 180 in hex.
  EXPECT_EQ(Caption("Offset"), " 387");
  EXPECT_EQ(PaneRow("Picture1", 0), "0000180 ");
  EXPECT_EQ(FirstHexRow().substr(0, 4), "6262");
}

TEST_F(FileCommandsTest, SaveWritesTheWorkingCopyBackUnderItsName) {
  StartWith("x");
  WriteFile("data.bin", Bytes(300));
  // A mode of 0640 is set so that the check after the save can tell whether the target kept its
  // own permissions or was given those of a newly made file.
  fs::permissions("data.bin",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  OpenNamed("data.bin");
  Run();
  TypeFirstByte('Q');
  Choose('f', 's');
  Run();
  std::string expected = Bytes(300);
  expected[0] = 'Q';
  EXPECT_EQ(ReadFile("data.bin"), expected);
  EXPECT_EQ(Disk(), expected);
  // The mask keeps the nine read, write and execute bits and drops the set-id and sticky bits,
  // which are not under test.
  EXPECT_EQ(fs::status("data.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Caption("Filename"), "data.bin");
  EXPECT_FALSE(state.working_copy.modified());
  EXPECT_TRUE(state.working_copy.is_open());
  EXPECT_EQ(FirstHexRow().substr(0, 4), "51\xDB\xDB") << "the cursor still marked, on byte 1";
  // The exact set also shows that Temp.dat.unsaved, made by the edit, is gone after the save.
  EXPECT_EQ(Folder(), (std::set<std::string>{"Temp.dat", "data.bin"})) << "no temporary left";
}

TEST_F(FileCommandsTest, SaveAsWritesANewFileAndTakesItsName) {
  StartWith(Bytes(300));
  TypeFirstByte('Q');
  backend.Record();
  SaveAsNamed("copy.bin");
  Run();
  EXPECT_TRUE(backend.Showed("Open file..."));
  EXPECT_EQ(ReadFile("copy.bin"), Disk());
  EXPECT_EQ(ReadFile("copy.bin")[0], 'Q');
  EXPECT_EQ(Caption("Filename"), "copy.bin");
  EXPECT_FALSE(state.working_copy.modified());
  EXPECT_TRUE(state.working_copy.is_open());

  // Save now goes to the new name.
  TypeFirstByte('R');
  // No name is queued this time. If Save asked for one, it would find no answer.
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile("copy.bin")[0], 'R');
}

TEST_F(FileCommandsTest, NameWithBlanksAndShellCharactersIsThatVeryFile) {
  // Contains no slash, so it is one file name in the current folder. If any part of it reached a
  // shell, files such as "pwned" would turn up in the folder and break the exact comparison below.
  const std::string name = "a b; touch pwned | $(touch pwned2) `touch pwned3` 'q' \"d\" & >x";
  StartWith("x");
  WriteFile(name, Bytes(50, 0x30));
  OpenNamed(name);
  Run();
  EXPECT_EQ(Disk(), Bytes(50, 0x30));
  EXPECT_EQ(Caption("Filename"), name);
  TypeFirstByte('Q');
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile(name)[0], 'Q');
  EXPECT_EQ(Folder(), (std::set<std::string>{"Temp.dat", name})) << "nothing ran";
}

// The start-up caption "temp.dat" means the working copy: Save asks for a
// file, and an unrelated "temp.dat" beside "Temp.dat" is never written.
TEST_F(FileCommandsTest, SaveStraightAfterStartUpAsksForAFile) {
  StartWith(Bytes(300));
  // A separate file from Temp.dat only where the file system tells upper from lower case, which
  // this test needs.
  WriteFile("temp.dat", "unrelated");
  ASSERT_EQ(Caption("Filename"), "temp.dat");
  TypeFirstByte('Q');
  backend.Record();
  Choose('f', 's');
  // Esc at the name box saves nothing, so the edit must still count as unsaved.
  backend.Escape();
  Run();
  EXPECT_TRUE(backend.Showed("Open file..."));
  EXPECT_EQ(ReadFile("temp.dat"), "unrelated");
  EXPECT_TRUE(state.working_copy.modified());

  Choose('f', 's');
  backend.Answer("out.bin");
  Run();
  EXPECT_EQ(ReadFile("out.bin"), Disk());
  EXPECT_EQ(ReadFile("temp.dat"), "unrelated");
  EXPECT_EQ(Caption("Filename"), "out.bin");
  EXPECT_FALSE(state.working_copy.modified());
}

// A save onto the working copy saves nothing anywhere: Save As its own name,
// in any case, is refused, and a link or a path to it is not copied onto it.
// Either way the edits still count as unsaved.
TEST_F(FileCommandsTest, SaveOntoTheWorkingCopyIsRefusedAndSavesNothing) {
  struct Case {
    std::string name;
    const char* message;
  };
  StartWith(Bytes(300));
  fs::create_symlink("Temp.dat", "soft.bin");
  // A hard link shares the inode of Temp.dat, so comparing names cannot reveal it; only comparing
  // the files themselves can.
  fs::create_hard_link("Temp.dat", "hard.bin");
  const Case cases[] = {
      {"Temp.dat", "Temp.dat is the name of the working copy."},
      {"TEMP.DAT", "TEMP.DAT is the name of the working copy."},
      {"./temp.dat", "./temp.dat is the name of the working copy."},
      {(dir() / "Temp.dat").string(), "is the working copy itself: nothing was saved"},
      {"soft.bin", "is the working copy itself: nothing was saved"},
      {"hard.bin", "is the working copy itself: nothing was saved"},
  };
  TypeFirstByte('Q');
  const std::string before = Disk();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the command, because a save that wrote a temporary file and renamed it over
    // Temp.dat would leave equal bytes under a new inode.
    const ino_t inode = Inode("Temp.dat");
    // The three spellings of the working copy's name are refused before the replace question, so
    // they need no 'y'. The links and the absolute path first look like an existing file and get
    // the question. A key queued without need would be left over and fail the count.
    const bool asks = c.name.find('/') != 0 && c.name.find(".bin") != std::string::npos;
    backend.Record();
    SaveAsNamed(c.name);
    if (asks || c.name.front() == '/') {
      backend.Push(Event::Key('y'));  // "... exists. Replace it?"
    }
    backend.Enter();
    Run();
    EXPECT_TRUE(backend.Showed(c.message));
    EXPECT_EQ(backend.queued(), 0u);
    EXPECT_EQ(Disk(), before);
    EXPECT_EQ(Inode("Temp.dat"), inode) << "not replaced";
    EXPECT_EQ(Folder(),
              (std::set<std::string>{"Temp.dat", "Temp.dat.unsaved", "soft.bin", "hard.bin"}));
    EXPECT_EQ(Caption("Filename"), "temp.dat");
    EXPECT_TRUE(state.working_copy.is_open());
    EXPECT_TRUE(state.working_copy.modified());
  }
  // Both links must survive: replacing soft.bin would turn it into a regular file, and replacing
  // either side of hard.bin would split the pair.
  EXPECT_TRUE(fs::is_symlink("soft.bin"));
  EXPECT_TRUE(fs::equivalent("hard.bin", "Temp.dat"));
}

// Open and Save agree: Open of the working copy's own name keeps it.
TEST_F(FileCommandsTest, OpenOfTheWorkingCopysNameKeepsIt) {
  StartWith(Bytes(300));
  TypeFirstByte('Q');
  const std::string before = Disk();
  for (const char* name : {"temp.dat", "Temp.dat"}) {
    SCOPED_TRACE(name);
    OpenNamed(name);
    Run();
    EXPECT_EQ(backend.queued(), 0u) << "no box";
    EXPECT_EQ(Disk(), before);
    EXPECT_EQ(Caption("Status"), std::string(name) + " is the working copy: kept as it is");
    // The caption takes the name as it was typed, so its case follows the loop.
    EXPECT_EQ(Caption("Filename"), name);
    EXPECT_TRUE(state.working_copy.modified());
    EXPECT_EQ(FirstHexRow().substr(0, 4), "51\xDB\xDB") << "the cursor still after the byte typed";
  }
  // Still the working copy: Save asks for a file.
  backend.Record();
  Choose('f', 's');
  backend.Escape();
  Run();
  EXPECT_TRUE(backend.Showed("Open file..."));
}

TEST_F(FileCommandsTest, SaveAsOverAnExistingFileAsksFirst) {
  struct Case {
    const char* what;
    Event answer;
    bool replaced;
  };
  // "Yes" has to come last. It clears the unsaved mark and changes the caption to old.bin, while
  // the three refusals expect "temp.dat" and unsaved edits.
  const Case cases[] = {
      {"No", Event::Key('n'), false},
      {"Esc", Event::Key(27), false},
      {"Enter, No being the first choice", Event::Key(13), false},
      {"Yes", Event::Key('y'), true},
  };
  StartWith(Bytes(300));
  TypeFirstByte('Q');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("old.bin", "old");
    backend.Record();
    SaveAsNamed("old.bin");
    backend.Push(c.answer);
    Run();
    EXPECT_TRUE(backend.Showed("old.bin exists. Replace it?"));
    EXPECT_EQ(ReadFile("old.bin"), c.replaced ? Disk() : "old");
    EXPECT_EQ(Caption("Filename"), c.replaced ? "old.bin" : "temp.dat");
    EXPECT_EQ(state.working_copy.modified(), !c.replaced);
  }
}

TEST_F(FileCommandsTest, AnotherCaseOfTheNameThatExistsIsSavedTo) {
  StartWith("x");
  // With a file of this very name on disk, apart from Temp.dat, it is opened and saved like any
  // other. A file system that tells case apart is needed for that.
  WriteFile("TEMP.DAT", Bytes(20));
  OpenNamed("TEMP.DAT");
  Run();
  TypeFirstByte('Q');
  Choose('f', 's');
  Run();
  EXPECT_EQ(ReadFile("TEMP.DAT")[0], 'Q');
  EXPECT_EQ(ReadFile("TEMP.DAT"), Disk());
}

TEST_F(FileCommandsTest, FailedSaveAsIsToldAndKeepsTheName) {
  StartWith(Bytes(300));
  fs::create_directory("folder");
  WriteFile("locked.bin", "locked");
  fs::permissions("locked.bin", fs::perms::owner_read);
  struct Case {
    const char* name;
    const char* message;
    bool needs_non_root;
  };
  const Case cases[] = {
      {"folder", "folder is a directory, not a regular file", false},
      {"nodir/x.bin", "Path not found: nodir/x.bin", false},
      {"locked.bin", "Permission denied: locked.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) {
      continue;  // root writes any file
    }
    TypeFirstByte('Q');
    backend.Record();
    SaveAsNamed(c.name);
    backend.Enter();
    Run();
    EXPECT_TRUE(backend.Showed(c.message));
    EXPECT_EQ(backend.queued(), 0u);
    EXPECT_EQ(Caption("Filename"), "temp.dat");
    EXPECT_TRUE(state.working_copy.modified());
    EXPECT_TRUE(state.working_copy.is_open());
    EXPECT_EQ(FirstHexRow().substr(0, 2), "51");
  }
  // A save that failed must have written nothing: the read-only file keeps its text, the folder
  // stays empty and no folder is created.
  EXPECT_EQ(ReadFile("locked.bin"), "locked");
  EXPECT_TRUE(fs::is_empty("folder"));
  EXPECT_FALSE(fs::exists("nodir"));
}

TEST_F(FileCommandsTest, SaveThatFillsTheDiskIsToldAndLeavesTheTargetIdentical) {
  const std::string old = Bytes(100, 7);
  WriteFile("data.bin", old);
  StartWith(Bytes(5000));
  // Sets the target by hand, with the caption to match, so that Save goes straight to data.bin
  // while the working copy holds 5000 other bytes, well above the limit set below.
  state.file = "data.bin";
  form.label("Filename").SetCaption("data.bin");
  TypeFirstByte('Q');

  {
    // Writes past 1000 bytes fail as on a full disk.
    testing::ScopedFileSizeLimit limit(1000);
    backend.Record();
    Choose('f', 's');
    backend.Enter();
    Run();
  }

  EXPECT_TRUE(backend.Showed("Disk full: data.bin"));
  EXPECT_EQ(ReadFile("data.bin"), old);
  EXPECT_EQ(Folder(), (std::set<std::string>{"Temp.dat", "Temp.dat.unsaved", "data.bin"}))
      << "no temporary left";
  EXPECT_TRUE(state.working_copy.modified());
  EXPECT_TRUE(state.working_copy.is_open());
  EXPECT_EQ(Disk()[0], 'Q');
}

TEST_F(FileCommandsTest, CloseBlanksThePanesAndForgetsTheName) {
  StartWith(Bytes(192 * 4));
  form.scroll_bar("VScroll1").SetValue(2);
  // Two hex digits make a byte, so column 4 is byte 2 of row 1, and the cursor index becomes 16 +
  // 2 = 18.
  Press(kHexPane, 4, 1);
  const std::string offset = Caption("Offset");
  for (int i = 0; i < 2; ++i) {  // the second time nothing happens
    Choose('f', 'c');
    Run();
    EXPECT_FALSE(state.working_copy.is_open());
    EXPECT_EQ(Caption("Filename"), "");
    EXPECT_TRUE(PanesBlank());
    EXPECT_EQ(form.scroll_bar("VScroll1").value(), 2);
    // 768 bytes divided by 192 give 4. Close leaves the scroll range, page and cursor as they were
    // and empties only the panes and the name.
    EXPECT_EQ(form.scroll_bar("VScroll1").max(), 4);
    EXPECT_EQ(state.page_number, 2);
    EXPECT_EQ(state.cursor_index, 18);
    EXPECT_EQ(Caption("Offset"), offset);
    EXPECT_EQ(Disk(), Bytes(192 * 4));
  }
}

TEST_F(FileCommandsTest, SaveAfterCloseAsksForAName) {
  StartWith(Bytes(300));
  TypeFirstByte('Q');
  // No answer is queued although the edit is unsaved: Close asks nothing, and Temp.dat keeps the
  // 'Q' that is saved further down.
  Choose('f', 'c');
  Run();

  // Cancelled: still closed.
  Choose('f', 's');
  backend.Escape();
  Run();
  EXPECT_FALSE(state.working_copy.is_open());
  EXPECT_TRUE(PanesBlank());

  backend.Record();
  Choose('f', 's');
  backend.Answer("out.bin");
  Run();
  EXPECT_TRUE(backend.Showed("Open file..."));
  // A save under a new name also opens the working copy again, so the panes come back with the
  // edit and the cursor mark.
  EXPECT_EQ(ReadFile("out.bin"), Disk());
  EXPECT_EQ(ReadFile("out.bin")[0], 'Q');
  EXPECT_EQ(Caption("Filename"), "out.bin");
  EXPECT_TRUE(state.working_copy.is_open());
  EXPECT_EQ(FirstHexRow().substr(0, 4), "51\xDB\xDB");
}

TEST_F(FileCommandsTest, FailedCommandsAfterCloseLeaveItClosed) {
  StartWith(Bytes(300));
  fs::create_directory("folder");
  Choose('f', 'c');
  // Each failing command is followed by the Enter for its own message box, and one Run works
  // through the whole row. The order of these lines is the order of events.
  OpenNamed("missing.bin");
  backend.Enter();
  SaveAsNamed("folder");
  backend.Enter();
  Run();
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_FALSE(state.working_copy.is_open());
  EXPECT_TRUE(PanesBlank());
  EXPECT_EQ(Caption("Filename"), "");

  // A good Open after Close shows the file.
  WriteFile("data.bin", "data");
  OpenNamed("data.bin");
  Run();
  EXPECT_TRUE(state.working_copy.is_open());
  // The literal is in two parts because a hex escape takes in every hex digit after it, and
  // "617461" would become part of \xDB. The first byte of "data" is under the cursor mark; 61 74
  // 61 are the other three.
  EXPECT_EQ(FirstHexRow().substr(0, 8),
            "\xDB\xDB"
            "617461");
}

TEST_F(FileCommandsTest, StartUpWithAFileOpensIt) {
  WriteFile("Temp.dat", "old");
  WriteFile("data.bin", Bytes(200, 0x41));
  state.startup_file = "data.bin";
  Start();
  EXPECT_EQ(Disk(), Bytes(200, 0x41));
  EXPECT_EQ(Caption("Filename"), "data.bin");
  // Start-up sets no cursor, so the row shows all 16 bytes, unlike the row after Open from the
  // menu.
  EXPECT_EQ(FirstHexRow(), HexOf(Bytes(16, 0x41)));
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 1);
  EXPECT_FALSE(state.working_copy.modified());
}

TEST_F(FileCommandsTest, StartUpOnTheWorkingCopyItselfKeepsItsEdits) {
  WriteFile("Temp.dat", "edited");
  WriteFile("Temp.dat.unsaved", "");  // from a run that never saved
  state.startup_file = "Temp.dat";
  Start();  // a question would wait for an answer never queued
  EXPECT_EQ(Disk(), "edited");
  // The status and the unsaved mark show that Temp.dat was recognised as the working copy, and
  // neither copied onto itself nor asked about.
  EXPECT_EQ(Caption("Status"), "Temp.dat is the working copy: kept as it is");
  EXPECT_TRUE(state.working_copy.modified());
  EXPECT_FALSE(state.file) << "nothing for Save to write but a file it asks for";
}

// A journal that cannot be trusted is told, and the file is not copied:
// it may be half-written. Save onto it is refused the same way.
TEST_F(FileCommandsTest, AFileWithADamagedJournalIsToldAndNotCopied) {
  WriteFile("Temp.dat", "old");
  WriteFile("data.bin", "half written");
  std::filesystem::create_directories(files::JournalFolder());
  const std::string journal = files::JournalPath("data.bin");
  WriteFile(journal, "TAVRO JOURNAL 2\ncut short");
  state.startup_file = "data.bin";
  backend.Record();
  // Queued before Start because the box appears during start-up, while the file is being opened.
  backend.Enter();
  Start();
  EXPECT_TRUE(backend.Showed("may be half-written"));
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_EQ(Disk(), "old");
  EXPECT_EQ(Caption("Filename"), "temp.dat");
  // The refused start left no file to save to, so the test sets one by hand to bring Save to the
  // same journal.
  state.file = "data.bin";
  backend.Record();
  Choose('f', 's');
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("may be half-written"));
  EXPECT_EQ(ReadFile("data.bin"), "half written");
  // The journal must stay as it was: a refused save neither uses it up nor overwrites it.
  EXPECT_EQ(ReadFile(journal), "TAVRO JOURNAL 2\ncut short");
}

TEST_F(FileCommandsTest, StartUpWithAMissingFileIsToldAndGoesOnWithout) {
  WriteFile("Temp.dat", "old");
  state.startup_file = "missing.bin";
  backend.Record();
  backend.Enter();
  Start();
  EXPECT_TRUE(backend.Showed("File not found: missing.bin"));
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_TRUE(form.window_visible());
  EXPECT_EQ(Disk(), "old");
  EXPECT_EQ(Caption("Filename"), "temp.dat");
  EXPECT_EQ(FirstHexRow().substr(0, 6), "6F6C64");
}

// The window is up while a start-up FILE is copied, and Esc stops the copy
// as it stops Open's and Save's: what it would have replaced stays as it was.
TEST_F(FileCommandsTest, EscStopsACopyAndChangesNothing) {
  WriteFile("Temp.dat", "old");
  WriteFile("data.bin", Bytes(1000));
  state.startup_file = "data.bin";
  // Already waiting when the copy begins, so the copy finds it and stops.
  backend.Escape();
  Start();
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_TRUE(form.window_visible());
  EXPECT_EQ(Disk(), "old");
  EXPECT_EQ(Caption("Filename"), "temp.dat");
  EXPECT_EQ(Caption("Status"), "Copy stopped");
  EXPECT_EQ(FirstHexRow().substr(0, 6), "6F6C64");
  EXPECT_EQ(Folder(), (std::set<std::string>{"Temp.dat", "data.bin"}));

  OpenNamed("data.bin");
  backend.Escape();
  Run();
  EXPECT_EQ(Disk(), "old");
  EXPECT_EQ(Caption("Filename"), "temp.dat");

  TypeFirstByte('Q');
  SaveAsNamed("data.bin");
  // The 'y' accepts replacing data.bin and the Esc after it stops the copy. In the other order Esc
  // would answer the question and no copy would start.
  backend.Push(Event::Key('y'));
  backend.Escape();
  Run();
  EXPECT_EQ(ReadFile("data.bin"), Bytes(1000));
  EXPECT_EQ(Caption("Filename"), "temp.dat");
  EXPECT_TRUE(state.working_copy.modified());
  EXPECT_EQ(Folder(), (std::set<std::string>{"Temp.dat", "Temp.dat.unsaved", "data.bin"}));
}

// The name of the file opened is kept byte for byte, whatever the caption
// can show of it, and Save writes that file and no other.
TEST_F(FileCommandsTest, SaveWritesTheFileOpenedWhateverItsNameShowsAs) {
  // With '?' in place of what the caption's code page lacks, these names become the decoys below:
  // two characters, one character, and two stray bytes.
  const char* const names[] = {
      "\xE6\x97\xA5\xE6\x9C\xAC.bin",  // 日本.bin
      "\xE2\x98\xBA.bin",              // ☺.bin
      "bad\xFF\xFE.bin",               // not UTF-8
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    for (const char* decoy : {"??.bin", "?.bin", "bad??.bin"}) {
      WriteFile(decoy, "decoy");
    }
    WriteFile(name, "original");
    // A backend, form and state of its own for each name, since a start-up file is read only when
    // the program starts.
    host::HeadlessBackend b;
    host::Form f(b);
    State st(f);
    st.startup_file = name;
    app::BuildWindow(f, st);
    f.Start();
    EXPECT_EQ(f.label("Filename").caption_utf8(), name) << "shown in its own characters";
    // A click on the top left cell of the text pane puts the cursor on byte 0, and the key typed
    // next overwrites that byte.
    b.Push(Event::MouseDown(kTextPane.left, kTextPane.top, host::kLeftButton));
    b.Push(Event::Key('O'));
    b.Push(Event::Alt('f'));
    b.Push(Event::Key('s'));
    f.DeliverPending();
    EXPECT_EQ(ReadFile(name), "Original");
    for (const char* decoy : {"??.bin", "?.bin", "bad??.bin"}) {
      EXPECT_EQ(ReadFile(decoy), "decoy") << decoy;
    }
  }
}

// Edits go on into the file the program holds open, and Save copies that,
// when another process removes or replaces Temp.dat meanwhile.
TEST_F(FileCommandsTest, SaveKeepsTheEditsWhenTempDatIsRemovedOrReplaced) {
  StartWith("x");
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "removed");
    WriteFile("data.bin", Bytes(300));
    OpenNamed("data.bin");
    Run();
    TypeFirstByte('A');
    // The program still has the file open, so on a POSIX system its data lives on without a name
    // until it is closed.
    fs::remove("Temp.dat");
    if (replace) {
      WriteFile("Temp.dat", "another program's data");
    }
    // Sets the cursor on byte 1. The 'B' that follows must go into the file held open and not into
    // whatever now has the name Temp.dat.
    Press(kTextPane, 1, 0);
    Send(Event::Key('B'));
    Choose('f', 's');
    Run();
    EXPECT_EQ(ReadFile("data.bin"), "AB" + Bytes(300).substr(2));
    EXPECT_FALSE(state.working_copy.modified());
    EXPECT_EQ(FirstHexRow().substr(0, 4), "4142");
  }
}

// The record of unsaved edits beside the working copy outlives the run: a
// run that ended without saving (killed, or a crash) makes the next start
// on a FILE, and Open, ask first.
TEST_F(FileCommandsTest, UnsavedEditsOfAnEarlierRunAreAskedAbout) {
  WriteFile("a.bin", Bytes(300));
  WriteFile("b.bin", "the other file");
  {
    host::HeadlessBackend b;
    host::Form f(b);
    State st(f);
    st.startup_file = "a.bin";
    app::BuildWindow(f, st);
    f.Start();
    EXPECT_FALSE(fs::exists("Temp.dat.unsaved"));
    b.Push(Event::MouseDown(kTextPane.left, kTextPane.top, host::kLeftButton));
    b.Push(Event::Key('Q'));
    f.DeliverPending();
    EXPECT_TRUE(fs::exists("Temp.dat.unsaved")) << "recorded with the first edit";
  }  // ends without saving

  // "Kept" has to run first: answering 'n' leaves both the edits and their record in place for the
  // second pass, while discarding removes them.
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discarded" : "kept");
    host::HeadlessBackend b;
    host::Form f(b);
    State st(f);
    st.startup_file = "b.bin";
    app::BuildWindow(f, st);
    b.Record();
    b.Push(Event::Key(discard ? 'y' : 'n'));
    f.Start();
    EXPECT_TRUE(b.Showed("Temp.dat holds changes that were not saved."));
    // Kept edits are the 'Q' typed in the first run followed by the rest of a.bin. That file
    // itself was never written.
    EXPECT_EQ(ReadFile("Temp.dat"), discard ? "the other file" : "Q" + Bytes(300).substr(1));
    EXPECT_EQ(f.label("Filename").caption(), discard ? "b.bin" : "temp.dat");
    EXPECT_EQ(fs::exists("Temp.dat.unsaved"), !discard);
    EXPECT_EQ(ReadFile("a.bin"), Bytes(300));
  }

  // A save clears the record, and Open asks nothing after it.
  WriteFile("Temp.dat", "x");
  Start();
  TypeFirstByte('Q');
  SaveAsNamed("c.bin");
  Run();
  EXPECT_FALSE(fs::exists("Temp.dat.unsaved"));
  EXPECT_FALSE(state.working_copy.modified());
  OpenNamed("b.bin");  // a question would wait for an answer never queued
  Run();
  EXPECT_EQ(Disk(), "the other file");
}

// Every way out asks about edits not saved to the file `Filename` names.
TEST_F(FileCommandsTest, ExitAsksToSaveUnsavedChanges) {
  struct Way {
    const char* what;
    std::vector<Event> keys;
  };
  const Way ways[] = {
      {"File, Exit", {Event::Alt('f'), Event::Key('x')}},
      {"control menu, Close", {Event::Alt(' '), Event::Key('c')}},
      {"Alt+F4", {Event::Special(host::KeyName::kF4, host::kAlt)}},
  };
  struct Answer {
    const char* what;
    Event key;
    bool ends;
    bool saved;
  };
  const Answer replies[] = {
      {"Yes", Event::Key('y'), true, true},
      {"No", Event::Key('n'), true, false},
      {"Cancel", Event::Key('c'), false, false},
      {"Esc", Event::Key(27), false, false},
  };
  for (const auto& way : ways) {
    for (const auto& answer : replies) {
      SCOPED_TRACE(std::string(way.what) + ", " + answer.what);
      WriteFile("data.bin", Bytes(300));
      // The "No", "Cancel" and "Esc" passes leave this record behind. If it stayed, the next start
      // would ask about it and take a key meant for later.
      fs::remove("Temp.dat.unsaved");
      host::HeadlessBackend b;
      host::Form f(b);
      State st(f);
      st.startup_file = "data.bin";
      app::BuildWindow(f, st);
      f.Start();
      b.Push(Event::MouseDown(kTextPane.left, kTextPane.top, host::kLeftButton));
      b.Push(Event::Key('Q'));
      // Recording starts after start-up and the edit, so the question found below comes from the
      // way out being tried.
      b.Record();
      for (const Event& e : way.keys) {
        b.Push(e);
      }
      b.Push(answer.key);
      f.DeliverPending();
      EXPECT_TRUE(b.Showed("Save changes to data.bin?"));
      EXPECT_EQ(f.running(), !answer.ends);
      // Byte 0 of Bytes(300) is zero, so only a real save can put 'Q' there. Leaving with "No"
      // keeps the unsaved record although the program ends.
      EXPECT_EQ(ReadFile("data.bin")[0], answer.saved ? 'Q' : 0);
      EXPECT_EQ(fs::exists("Temp.dat.unsaved"), !answer.saved);
    }
  }
}

TEST_F(FileCommandsTest, ExitStaysWhenTheSaveFailsAndAsksNothingWhenAllIsSaved) {
  StartWith(Bytes(300));
  TypeFirstByte('Q');
  // Yes, with no file yet: Save As asks for a name; a folder cannot be saved to.
  fs::create_directory("folder");
  backend.Record();
  Choose('f', 'x');
  // The keys answer three boxes in turn: 'y' to the save question, "folder" to the name box, Enter
  // to the error message.
  backend.Push(Event::Key('y'));
  backend.Answer("folder");
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("Save changes to temp.dat?"));
  EXPECT_TRUE(backend.Showed("folder is a directory, not a regular file"));
  // A "Yes" whose save failed must not end the program, or the edits would be left without the
  // save asked for.
  EXPECT_TRUE(form.running());

  Choose('f', 'a');
  backend.Answer("saved.bin");
  Run();
  Choose('f', 'x');  // a question would wait for an answer never queued
  Run();
  EXPECT_FALSE(form.running());
  EXPECT_EQ(form.exit_code(), 0);
}

TEST_F(FileCommandsTest, ProgressShowsOnlyAfterAFifthOfASecondAndGoesAfter) {
  StartWith("x");
  using Clock = Progress::Clock;
  Clock::time_point now{};
  {
    // The clock is handed in and reads `now` by reference, so the test moves time by hand and
    // never has to sleep.
    Progress progress(state, "Copying", "", kCopyTiming, [&now] { return now; });
    base::Progress report = progress.callback();
    // 150 ms is below the fifth of a second and shows nothing. The next step brings it to 250 ms,
    // and the report after that appears.
    now += std::chrono::milliseconds(150);
    report(10, 100);
    EXPECT_EQ(Caption("Status"), "Ready");
    now += std::chrono::milliseconds(100);
    report(42, 100);
    EXPECT_EQ(Caption("Status"), "Copying 42%");
    EXPECT_NE(backend.screen().ToString().find("Copying 42%"), std::string::npos) << "presented";
    report(100, 100);
    EXPECT_EQ(Caption("Status"), "Copying 100%");
  }
  // The progress object has been destroyed at the closing brace, and its text has given way to
  // "Ready".
  EXPECT_EQ(Caption("Status"), "Ready");
}

}  // namespace
}  // namespace tavro::editor
