// Feeds the table reader any bytes. It must end with a table or with one of
// its run-time errors, and reading the same bytes in small, uneven pieces
// must give the same result as reading them whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fuzz_check.h"
#include "table/table_file.h"

namespace {

using tavro::base::ErrorCode;
using tavro::base::RuntimeError;
using tavro::fuzzing::AsText;
using tavro::fuzzing::Check;
using tavro::table::ByteSource;
using tavro::table::TranslationTable;

// Hands out 1 to 7 bytes a call, in a pattern taken from the input itself.
class PieceSource : public ByteSource {
 public:
  explicit PieceSource(std::string_view bytes) : bytes_(bytes), pattern_(bytes) {}
  size_t Read(char* buffer, size_t size) override {
    size_t piece = 1;
    if (!pattern_.empty()) {
      piece += static_cast<unsigned char>(pattern_[calls_++ % pattern_.size()]) % 7;
    }
    size_t count = std::min({piece, size, bytes_.size()});
    bytes_.copy(buffer, count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::string_view pattern_;
  size_t calls_ = 0;
};

struct Outcome {
  std::optional<TranslationTable> table;
  std::optional<ErrorCode> error;
  bool operator==(const Outcome&) const = default;
};

template <typename Parse>
Outcome Run(Parse parse) {
  Outcome outcome;
  try {
    outcome.table = parse();
  } catch (const RuntimeError& error) {
    Check(error.code() == ErrorCode::kInputPastEndOfFile ||
          error.code() == ErrorCode::kIllegalFunctionCall);
    outcome.error = error.code();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = AsText(data, size);
  Outcome whole = Run([&] { return tavro::table::ParseTableText(bytes); });
  if (whole.table) {
    for (size_t b = 0; b < TranslationTable::kSize; ++b) {
      const std::string& entry = whole.table->Entry(static_cast<uint8_t>(b));
      Check(entry.size() <= TranslationTable::kMaxEntryLength &&
            entry.find('\0') == std::string::npos && entry.find('\x1a') == std::string::npos);
    }
  }
  PieceSource pieces(bytes);
  Check(Run([&] { return tavro::table::ParseTable(pieces); }) == whole);
  return 0;
}
