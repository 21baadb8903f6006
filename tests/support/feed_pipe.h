#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavro::testing {

// Writes `data` into the named pipe `name` once a reader has it open, a
// little after it starts so that the reader is waiting; gives up after
// five seconds without a reader, so that a test whose reader has gone ends.
inline std::thread FeedPipe(std::string name, std::string data) {
  return std::thread([name = std::move(name), data = std::move(data)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 500; ++tries) {
      fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (fd < 0) {
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
}

}  // namespace tavro::testing
