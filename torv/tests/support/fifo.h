#pragma once
// A named pipe for tests of readers that must not wait on one, and a way to free a
// reader that does wait, so such a test fails instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace torv::support {

// Creates a named pipe at `path`; returns false when that fails.
inline bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// For `ms` milliseconds, opens and closes the pipe's writing end whenever a reader waits
// on it; a waiting reader then sees an empty pipe and goes on.
class FifoReleaser {
 public:
  FifoReleaser(std::string path, int ms)
      : thread_([path = std::move(path), ms] {
          auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          while (std::chrono::steady_clock::now() < end) {
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader waits
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~FifoReleaser() { thread_.join(); }
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;

 private:
  std::thread thread_;
};

}  // namespace torv::support
