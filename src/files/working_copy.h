#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "base/file.h"

namespace tavro::files {

// The working copy "Temp.dat": the one file the viewer and editor read and
// write, at offsets counted from 0. It stays open from start-up to Exit,
// except while a copy replaces it and after Close.
class WorkingCopy {
 public:
  explicit WorkingCopy(std::string path = "Temp.dat");

  // Opens the file for reading and writing, creating it empty when missing.
  // A symbolic link is not followed: anything but a regular file (a link, a
  // directory, a pipe, a device) is refused with a RuntimeError that says
  // what it is, so that a planted link cannot send our writes elsewhere.
  // Reopening an open working copy closes it first.
  void Open();
  bool is_open() const { return file_.is_open(); }
  // Closing a closed working copy does nothing.
  void Close() {
    file_.Close();
    Changed(0);
  }
  const std::string& path() const { return path_; }
  // The open descriptor, -1 when closed: for finding the holes of a sparse
  // copy (lseek SEEK_DATA). Writes go through WriteAt, so that modified()
  // knows of them.
  int fd() const { return file_.fd(); }

  // A number that changes whenever what the copy holds may have changed:
  // at every open, close, write and cut. What was read from the copy under
  // one number still holds while the number stays.
  uint64_t serial() const { return serial_; }
  // The lowest offset whose byte may differ from what it was under the
  // serial `since`: INT64_MAX when the serial has not changed since, 0 when
  // the change is not known (an open, a close, another program's change,
  // or too many changes ago).
  int64_t ChangedFrom(uint64_t since) const;

  // Every access below is "Bad file name or number" while the copy is closed.
  // The length as the copy's own writes left it, taken from the file when
  // it was opened.
  int64_t Length() const;
  // The length the file has on disk now, for work that reads all of it
  // (Find): another program may have made it longer behind our back. The
  // length and, when it changed, the serial follow.
  int64_t LengthOnDisk();
  // Fills `out` from `offset` on; bytes past the end read as 0.
  void ReadAt(int64_t offset, std::span<uint8_t> out) const;
  // Reads up to out.size() bytes from `offset` on; returns how many there
  // were (fewer only at the end of the file).
  size_t ReadSome(int64_t offset, std::span<uint8_t> out) const;
  // Writes `data` at `offset`, lengthening the file when it reaches past the
  // end. The first write after a save records on disk that the copy holds
  // unsaved edits before it changes a byte. A failed write ("Disk full", ...)
  // throws and leaves the copy open and `modified()` as it was when it changed
  // nothing (a write that stopped part way counts as an edit); so does a
  // record that cannot be made, and the data is then not written.
  void WriteAt(int64_t offset, std::span<const uint8_t> data);
  // Cuts the copy back to `length` bytes (undoing a write that lengthened
  // it); a write as far as `modified()` is concerned.
  void Truncate(int64_t length);

  // Whether the copy holds edits that are saved nowhere else: bytes written
  // since the last MarkSaved(), in this run or, through the record beside
  // the working copy, in one that ended without saving them (killed, or a
  // crash). Reopening does not clear it: after a failed Save the working copy
  // is reopened still holding changes that are nowhere else. Open and Save
  // call MarkSaved() once their copy has succeeded.
  bool modified() const;
  void MarkSaved();

  // The record of unsaved edits: a file that exists, flushed to disk, from
  // before the first unsaved byte is written until after a save. A crash at
  // any moment leaves it there while edits may be unsaved; at worst it stays
  // after they were saved, and a start on another file asks once too often.
  std::string record_path() const { return path_ + ".unsaved"; }

 private:
  // Whether the bytes from `offset` and the length are still `before` and
  // `length_before`.
  bool Unchanged(int64_t offset, std::span<const uint8_t> before, int64_t length_before) const;
  // The host's binary file counts byte positions from 1; everything above
  // the working copy counts offsets from 0. This is the one translation.
  // Offsets past the last a file can have (2^63 - 2) have no position.
  static int64_t PositionOf(int64_t offset) { return offset + 1; }
  static bool HasPosition(int64_t offset) { return offset < std::numeric_limits<int64_t>::max(); }
  void Record();
  // A new serial, for a change from `from` on.
  void Changed(int64_t from);

  std::string path_;
  base::BinaryFile file_;
  bool modified_ = false;
  bool record_on_disk_ = false;  // the record of unsaved edits, as this copy left it
  int64_t length_ = 0;
  uint64_t serial_ = 0;
  // The last changes: the serial each gave, and where it began.
  struct Change {
    uint64_t serial = 0;
    int64_t from = 0;
  };
  std::array<Change, 32> changes_{};
};

// Holds the working copy's folder for one program: a second program that
// would use the same Temp.dat is refused before it touches anything, since
// the two would overwrite each other's data. The lock is on the folder, not
// on Temp.dat, because every Open replaces Temp.dat with a new file. The
// system drops it when the program ends, however it ends.
class WorkingCopyLock {
 public:
  // Throws RuntimeError, saying so, when another program holds it.
  explicit WorkingCopyLock(const std::string& working_copy_path = "Temp.dat");
  ~WorkingCopyLock();
  WorkingCopyLock(const WorkingCopyLock&) = delete;
  WorkingCopyLock& operator=(const WorkingCopyLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tavro::files
