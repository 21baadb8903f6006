// Open's copy against `cp` of the same file, a dense one and a sparse one.
//
// bench/copy.sh makes a 1 GiB file and a sparse 8 GiB one and names their
// folder in TAVRO_BENCH_COPY_DIR; run alone, the benchmarks make a 64 MiB and a
// sparse 1 GiB file of their own in the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/copy.h"

extern char** environ;

namespace tavro::files {
namespace {

namespace fs = std::filesystem;

class CopyFiles {
 public:
  static const CopyFiles& Get() {
    static const CopyFiles files;
    return files;
  }
  ~CopyFiles() {
    if (own_) {
      fs::remove_all(dir_);
    }
  }
  std::string Source(bool sparse) const { return (dir_ / (sparse ? "sparse.bin" : "dense.bin")); }
  std::string Target(const char* name) const { return dir_ / name; }

 private:
  CopyFiles() {
    if (const char* dir = std::getenv("TAVRO_BENCH_COPY_DIR")) {
      dir_ = dir;
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "tavro-copy-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    dir_ = pattern;
    own_ = true;
    std::mt19937_64 generator(1);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    int fd = ::open(Source(false).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < 64; ++i) {
      for (auto& word : block) {
        word = generator();
      }
      if (::write(fd, block.data(), block.size() * 8) < 0) {
        std::abort();
      }
    }
    ::close(fd);
    fd = ::open(Source(true).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::ftruncate(fd, int64_t{1} << 30) != 0) {
      std::abort();
    }
    ::close(fd);
  }

  fs::path dir_;
  bool own_ = false;
};

// Runs `cp source target` and waits for it, as a user would from the shell.
void RunCp(const std::string& source, const std::string& target) {
  std::string cp = "cp";
  std::vector<char*> argv = {cp.data(), const_cast<char*>(source.c_str()),
                             const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) {
    std::abort();
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

// Each benchmark has a target of its own, so that every copy replaces a file
// like the one it writes: freeing an old 1 GiB file costs as much as copying
// a sparse one many times over.
//
// Each copy starts with no dirty data left over from the one before, so that
// write-back from an earlier run does not slow a later one.
void Settle(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

void BM_CopyIntoWorkingCopy(benchmark::State& state) {
  const auto& files = CopyFiles::Get();
  const std::string source = files.Source(state.range(0) != 0);
  const std::string target = files.Target(state.range(0) ? "Temp-sparse.dat" : "Temp-dense.dat");
  for (auto _ : state) {
    Settle(state);
    CopyIntoWorkingCopy(source, target, {});
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
}
BENCHMARK(BM_CopyIntoWorkingCopy)
    ->ArgName("sparse")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Cp(benchmark::State& state) {
  const auto& files = CopyFiles::Get();
  const std::string source = files.Source(state.range(0) != 0);
  const std::string target = files.Target(state.range(0) ? "cp-sparse.dat" : "cp-dense.dat");
  for (auto _ : state) {
    Settle(state);
    RunCp(source, target);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
}
BENCHMARK(BM_Cp)->ArgName("sparse")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro::files
