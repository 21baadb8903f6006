#include "app/command_inputs.h"

#include <cstdio>

#include "app/command_line.h"
#include "base/error.h"
#include "base/text.h"
#include "files/journal.h"
#include "script/file_io.h"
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

LoadedTable LoadTable(const std::optional<std::string>& path) {
  LoadedTable loaded;
  const std::string name = path.value_or("ASCII.TBL");
  try {
    table::TableNotes notes;
    loaded.table = table::LoadTableFile(name, &notes);
    loaded.name = name;
    for (const std::string& note : table::TableNoteLines(notes)) {
      std::fprintf(stderr, "tavro: %s: %s\n", Shown(name).c_str(), note.c_str());
    }
  } catch (const base::RuntimeError& e) {
    if (!path && e.code() == base::ErrorCode::kFileNotFound) {
      loaded.table = table::TranslationTable::BuiltIn();
      loaded.name = "built in";
      loaded.built_in = true;
      return loaded;
    }
    throw UsageError(Shown(name) + ": " + Shown(e.what()));
  }
  return loaded;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  try {
    if (const files::Recovery recovery = files::RecoverJournal(path);
        recovery != files::Recovery::kNone) {
      std::fprintf(stderr, "tavro: %s\n", Shown(files::RecoveryNote(recovery, path)).c_str());
    }
    return script::ReadWholeFile(path);
  } catch (const base::RuntimeError& e) {
    throw UsageError(Shown(path) + ": " + Shown(e.what()));
  }
}

std::string ReadText(const std::string& path) {
  try {
    return script::ReadWholeText(path);
  } catch (const base::RuntimeError& e) {
    throw UsageError(Shown(path) + ": " + Shown(e.what()));
  }
}

}  // namespace tavro::app
