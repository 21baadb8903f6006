#include <cstdio>
#include <cstring>
#include <string>

#include "app/state.h"
#include "app/window.h"
#include "host/form.h"
#include "host/terminal_backend.h"

namespace {

constexpr const char* kUsage =
    "Usage: tavro [--help] [--version]\n"
    "A terminal hex editor for translating the text inside binary files.\n"
    "It edits the working copy Temp.dat in the current folder through the\n"
    "translation table ASCII.TBL.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tavro %s\n", TAVRO_VERSION);
      return 0;
    }
    std::fprintf(stderr, "tavro: unknown argument '%s'\n%s", argv[i], kUsage);
    return 2;
  }
  auto backend = tavro::host::CreateTerminalBackend();
  tavro::host::Form form(*backend);
  tavro::State state(form);
  tavro::app::BuildWindow(form, state);
  return form.Run();
}
