#include "app/command_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/installed_tables.h"
#include "base/error.h"
#include "base/file.h"
#include "base/text.h"
#include "files/journal.h"
#include "files/whole_file.h"
#include "table/table_file.h"

namespace tavro::app {

std::optional<uint8_t> ParseByte(std::string_view text) {
  std::optional<int64_t> value = base::ParseNumber(
      text.starts_with("0x") || text.starts_with("$") ? text : "0x" + std::string(text));
  if (!value || *value > 255 || text.size() > 4) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(*value);
}

uint8_t ByteValue(std::string_view option, const std::string& text) {
  const std::optional<uint8_t> byte = ParseByte(text);
  if (!byte) {
    throw UsageError(std::string(option) + " takes a byte in hexadecimal, not '" + Shown(text) +
                     "'");
  }
  return *byte;
}

int64_t NumberValue(std::string_view option,
                    const std::string& text,
                    std::string_view what,
                    int64_t largest) {
  const std::optional<int64_t> value = base::ParseNumber(base::Trimmed(text));
  if (!value || *value > largest) {
    throw UsageError(std::string(option) + " takes " + std::string(what) +
                     " (decimal, 0x or $ hexadecimal) up to 0x" +
                     base::HexText(static_cast<uint64_t>(largest)) + ", not '" + Shown(text) + "'");
  }
  return *value;
}

std::string ShownInput(const std::string& path) {
  return path == kStandardInput ? "(standard input)" : Shown(path);
}

namespace {

// The file to open for `path`: standard input for "-", unless the file is to
// be written back (`pipes` false), which standard input cannot be.
std::string OpenedPath(const std::string& path, bool pipes) {
  if (path != kStandardInput) {
    return path;
  }
  if (!pipes) {
    throw UsageError(
        "- (standard input) cannot be written back; name the file (./- for one named -)");
  }
  return "/dev/stdin";
}

}  // namespace

LoadedTable LoadTable(std::string_view command, const std::optional<std::string>& path) {
  LoadedTable loaded;
  const std::string name = path.value_or(kDefaultTableFile);
  try {
    table::TableNotes notes;
    // Only a table named with -t is looked for among the installed ones: the
    // default ASCII.TBL belongs to the folder the command runs in.
    loaded.table = table::LoadTableFile(path ? TablePath(name) : name, &notes);
    loaded.name = name;
    for (const std::string& note : table::TableNoteLines(notes)) {
      std::fprintf(stderr, "tavro %.*s: %s: %s\n", static_cast<int>(command.size()), command.data(),
                   Shown(name).c_str(), note.c_str());
    }
  } catch (const base::RuntimeError& e) {
    if (!path && e.code() == base::ErrorCode::kFileNotFound) {
      loaded.table = table::TranslationTable::BuiltIn();
      loaded.name = "built in";
      loaded.built_in = true;
      return loaded;
    }
    throw FileError(Shown(name) + ": " + Shown(e.what()));
  }
  return loaded;
}

void RecoverInterrupted(std::string_view command, const std::string& path) {
  if (path == kStandardInput) {
    return;  // a pipe, or a file the shell opened: no journal is looked for beside it
  }
  try {
    if (const files::Recovery recovery = files::RecoverJournal(path);
        recovery != files::Recovery::kNone) {
      std::fprintf(stderr, "tavro %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                   Shown(files::RecoveryNote(recovery, path)).c_str());
    }
  } catch (const base::RuntimeError& e) {
    throw FileError(Shown(e.what()));  // it names the file, and the journal
  }
}

std::vector<uint8_t> ReadFile(std::string_view command, const std::string& path, bool pipes) {
  RecoverInterrupted(command, path);
  try {
    return files::ReadWholeFile(OpenedPath(path, pipes), {.pipes = pipes});
  } catch (const base::RuntimeError& e) {
    throw FileError(ShownInput(path) + ": " + Shown(e.what()));
  }
}

std::string ReadText(const std::string& path) {
  try {
    return files::ReadWholeText(OpenedPath(path, true), {.pipes = true});
  } catch (const base::RuntimeError& e) {
    throw FileError(ShownInput(path) + ": " + Shown(e.what()));
  }
}

SearchedFile::SearchedFile(const std::string& path, bool pipes) : name_(ShownInput(path)) {
  const std::string opened = OpenedPath(path, pipes);
  try {
    file_.emplace(opened, base::InputFile::Options{.pipes = pipes});
  } catch (const base::RuntimeError& e) {
    throw FileError(name_ + ": " + Shown(e.what()));
  }
}

SearchedFile::~SearchedFile() = default;

search::Reader SearchedFile::reader() {
  if (file_->held()) {
    return search::Reader(file_->reader());
  }
  return search::Reader(
      file_->reader(), [this](int64_t offset) { return file_->NextData(offset); },
      [this](int64_t offset) { return file_->NextHole(offset); });
}

void SearchedFile::CheckReads() const {
  if (const int error = file_->read_error(); error != 0) {
    throw FileError(name_ + ": " + std::strerror(error));
  }
}

}  // namespace tavro::app
