#pragma once
// A terminal for process tests: runs a program with a new pseudo-terminal as its
// standard streams (forkpty) and keeps every byte the terminal was sent, so a test can
// tell what a user's console would have been told to do. The terminal turns each line
// feed into carriage return and line feed, as a console does.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace torv::fakes {

class FakeTerminal {
 public:
  // Starts `program` with `args` and exactly `env`, in `cwd` when it is not empty.
  FakeTerminal(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& cwd = "") {
    const support::ExecVectors exec(program, args, env);
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      exec.run();
      ::_exit(127);
    }
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;
  // Ends a program that still runs and closes the terminal.
  ~FakeTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
  }

  // Reads until the terminal has shown `text` or `timeout_ms` passed; returns all shown.
  const std::string& read_until(std::string_view text, int timeout_ms = 10'000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (shown_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (!read_some(50)) break;
    }
    return shown_;
  }

  // Reads until a whole line that starts with `prefix` has been shown and returns that
  // line without its end, or "" when none came within `timeout_ms`.
  std::string read_line_starting(std::string_view prefix, int timeout_ms = 10'000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      size_t at = shown_.find(prefix);
      size_t line_end = at == std::string::npos ? at : shown_.find("\r\n", at);
      if (line_end != std::string::npos) return shown_.substr(at, line_end - at);
      if (std::chrono::steady_clock::now() >= end || !read_some(50)) return "";
    }
  }

  // Reads until the program has closed the terminal and returns its exit status, or -1
  // when it did not exit normally; a program still running after `timeout_ms` is ended.
  int wait(int timeout_ms = 60'000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_some(50)) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        break;
      }
    }
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Returns every byte the terminal was sent so far.
  const std::string& shown() const { return shown_; }

 private:
  // Reads what comes within `timeout_ms`; false once the program's side is closed.
  bool read_some(int timeout_ms) {
    if (terminal_ < 0) return false;
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = ::read(terminal_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the last writer is gone
    shown_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  std::string shown_;
};

}  // namespace torv::fakes
