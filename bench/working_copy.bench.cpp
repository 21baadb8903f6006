// What the record of unsaved edits costs: the first edit after a save creates
// Temp.dat.unsaved and flushes it and its folder to disk; later edits write
// the byte alone. Runs in a fresh folder under the temporary folder (or
// TAVRO_BENCH_DIR, to time another disk).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/working_copy.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TAVRO_BENCH_DIR");
    std::string pattern =
        ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "tavro-bench-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~Folder() {
    if (!path_.empty()) {
      fs::remove_all(path_);
    }
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string Copy() const { return (path_ / "Temp.dat").string(); }

 private:
  fs::path path_;
};

void BM_EditAfterSave(benchmark::State& state) {
  const Folder folder;
  WorkingCopy copy(folder.Copy());
  copy.Open();
  const std::array<uint8_t, 1> byte{'x'};
  for (auto _ : state) {
    copy.MarkSaved();
    copy.WriteAt(0, byte);
  }
}
BENCHMARK(BM_EditAfterSave)->Unit(benchmark::kMicrosecond);

void BM_LaterEdit(benchmark::State& state) {
  const Folder folder;
  WorkingCopy copy(folder.Copy());
  copy.Open();
  const std::array<uint8_t, 1> byte{'x'};
  copy.WriteAt(0, byte);
  for (auto _ : state) {
    copy.WriteAt(0, byte);
  }
  copy.MarkSaved();
}
BENCHMARK(BM_LaterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::files
