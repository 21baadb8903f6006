#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavro::files {

// A regular file as the system knows it, whatever name or link reaches it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What a name reaches, as the system tells it: which file, and its kind.
struct FileStatus {
  FileId id;  // of any kind of file, not only a regular one
  mode_t mode = 0;
  bool regular() const;
  bool folder() const;
};

// The file `name` reaches, links followed, or with `follow_links` false the
// link itself; nothing for a name that reaches none, errno then telling why
// (ENOENT: no such name).
std::optional<FileStatus> StatusOf(const std::string& name, bool follow_links = true);

// The regular file `name` names, links followed; nothing for a name not
// taken, or for a device, a pipe, a terminal or a folder.
std::optional<FileId> RegularFileId(const std::string& name);
// The same for an open descriptor (standard input or output).
std::optional<FileId> RegularFileId(int fd);

// True when `a` and `b` name one regular file: by the same name, a hard link
// or a symbolic one.
bool SameRegularFile(const std::string& a, const std::string& b);

}  // namespace tavro::files
