#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavro::testing {

// What a run of the real program gave.
struct Outcome {
  int code = -1;  // its exit code, -1 when a signal ended it
  std::string out;
  std::string err;
};

// Runs the real program with `args` in the current folder, standard input
// from /dev/null, and collects what it wrote. With an `address_space` (in
// bytes) the program may map no more than that, its threads' stacks made
// small so that the limit is on what it allocates, whatever the number of
// processors. With `append_out_to`, standard output is appended to that
// file instead, as `>>` does, and `out` stays empty.
inline Outcome RunTavro(const std::vector<std::string>& args,
                        uint64_t address_space = 0,
                        const std::string& append_out_to = {}) {
  std::vector<std::string> all = {TAVRO_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& arg : all) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = append_out_to.empty() ? open(".run-stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                          : open(append_out_to.c_str(), O_WRONLY | O_APPEND);
    const int err = open(".run-stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    if (address_space != 0) {
      const rlimit stack = {.rlim_cur = 1 << 20, .rlim_max = 1 << 20};
      const rlimit space = {.rlim_cur = address_space, .rlim_max = address_space};
      setrlimit(RLIMIT_STACK, &stack);
      setrlimit(RLIMIT_AS, &space);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto read = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    ::unlink(name);
    return text;
  };
  Outcome run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read(".run-stdout");
  run.err = read(".run-stderr");
  return run;
}

}  // namespace tavro::testing
