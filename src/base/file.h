#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavro::base {

// "<path> is a directory, not a regular file", and so for a symbolic link, a
// pipe, a socket or a device: why a file that is not a regular file is refused.
std::string NotRegularFileMessage(const std::string& path, mode_t mode);

// An open file's descriptor, closed with it: what BinaryFile and InputFile
// share. Every operation on a closed file is "Bad file name or number".
class OpenFile {
 public:
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Closing a file that is not open does nothing.
  void Close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The file's size in bytes, as the system gives it.
  int64_t Length() const;

 protected:
  OpenFile() = default;
  ~OpenFile();
  // Takes `fd`, closing the file open before.
  void Adopt(int fd);
  void RequireOpen() const;

 private:
  int fd_ = -1;
};

// A file open for binary access: reads and writes at byte positions counted
// from 1.
class BinaryFile : public OpenFile {
 public:
  struct Options {
    bool create = true;        // a missing file is created empty
    bool follow_links = true;  // false: a symbolic link as the last part fails
    // Refuses anything but a regular file (a directory, a device, a pipe, or
    // a link when links are not followed) with "<path> is a ..., not a
    // regular file"; a pipe or a terminal line does not hold up the open.
    bool regular_only = false;
  };

  // Opens `path` for reading and writing. Throws RuntimeError on failure.
  void Open(const std::string& path, Options options);
  void Open(const std::string& path) { Open(path, Options{}); }

  // Fills `out` from `position` on; bytes past the end read as 0.
  void ReadAt(int64_t position, std::span<uint8_t> out) const;
  // Reads what there is from `position` on, up to out.size() bytes; returns
  // how many were read (fewer only at the end of the file).
  size_t ReadSome(int64_t position, std::span<uint8_t> out) const;
  // Writes all of `data` at `position`; a write past the end lengthens the
  // file. "Disk full" when the disk cannot hold it.
  void WriteAt(int64_t position, std::span<const uint8_t> data);
  // Cuts the file to `length` bytes, or lengthens it with zeros.
  void SetLength(int64_t length);
};

// A file open for sequential input, read in blocks. Length is 0 for a pipe
// and for the files under /proc, which have data all the same.
class InputFile : public OpenFile {
 public:
  struct Options {
    // A pipe is read too, its writer waited for (a command line's input);
    // otherwise it is refused as not a regular file (the window cannot wait).
    bool pipes = false;
  };

  // "Bad file name or number" for "", "File not found" for a missing file,
  // "Path/File access error" with "<path> is a directory, not a regular
  // file" (a pipe, a socket, a device) for anything but a regular file.
  void Open(const std::string& path, Options options);
  void Open(const std::string& path) { Open(path, Options{}); }
  // As Open, but false (nothing open, nothing thrown) where the file is
  // missing and its folder is there: for a file that is looked for rather
  // than asked for, where an exception would be the common case.
  bool OpenIfPresent(const std::string& path, Options options);
  bool OpenIfPresent(const std::string& path) { return OpenIfPresent(path, Options{}); }
  // Whether Length is the size of the data: a regular file whose size is
  // not 0. Any other is read to its end, never positioned.
  bool size_known() const;
  // Up to `size` bytes; 0 at the end of the file.
  size_t Read(char* buffer, size_t size);
};

// Reads from `fd` at `offset` until `out` is full, the file ends or a read
// fails (retrying one a signal cut short); returns how many bytes it read,
// and the failure's errno in `error` (0 for none).
size_t ReadFully(int fd, int64_t offset, std::span<uint8_t> out, int& error);

// The two calls that put bytes into a file, each as the system call it is
// named after, failing the same way (-1 and errno). The program makes the
// system's; tests derive from them to make a write fail or come up short.
class WriteCalls {
 public:
  virtual ~WriteCalls() = default;
  // pwrite
  virtual ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) const;
  // write, for a device or a pipe
  virtual ssize_t Write(int fd, const void* data, size_t size) const;
};

const WriteCalls& SystemWriteCalls();

// The one loop that writes bytes into a file: all of `bytes` into `fd` at
// `offset`, or where the file stands without one (a device or a pipe), going
// on after a write a signal cut short. Returns how many bytes it wrote, and
// the failure's errno in `error` (0 for none); fewer with no errno means a
// write took nothing, the disk being full.
size_t WriteFully(const WriteCalls& calls,
                  int fd,
                  std::optional<int64_t> offset,
                  std::span<const uint8_t> bytes,
                  int& error);

// Asks for large pages under `size` bytes at `data`, not yet written: a
// buffer of tens of megabytes is then filled with a few hundred page faults
// rather than tens of thousands. Harmless where they are not to be had.
void PreferLargePages(void* data, size_t size);

// Whether `path` names anything, a link followed to what it names.
bool NameExists(const std::string& path);

}  // namespace tavro::base
