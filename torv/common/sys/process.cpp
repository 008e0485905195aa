/*
 * Reads the clocks, sleeps, and starts child programs through posix_spawnp with the signals this
 * program changes reset to their defaults. A ChildProcess holds the child's pid until it is
 * reaped, then only its exit status, so that waiting twice returns the same status instead of
 * calling waitpid again. try_wait and wait share that hand-over: each sets pid_ to -1 and stores
 * status_ once waitpid reports the exit.
 */
#include "common/sys/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

// Passed to posix_spawnp so that the child gets this process's current environment.
extern char** environ;

namespace torv::sys {

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_ms(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// The signals this program changes: std_streams ignores SIGPIPE and mapped_file handles
// SIGBUS. An ignored signal survives exec, so a child would inherit SIGPIPE ignored and
// every pipeline it runs would print "Broken pipe" instead of ending quietly.
constexpr int kChangedSignals[] = {SIGPIPE, SIGBUS};

// Spawn attributes that start a child with those signals at their defaults.
class DefaultSignals {
 public:
  // initialised_ guards the destroy in the destructor; ok_ is set only when both the signal set
  // and the flag were accepted.
  DefaultSignals() : initialised_(::posix_spawnattr_init(&attr_) == 0) {
    if (!initialised_) return;
    sigset_t reset;
    sigemptyset(&reset);
    for (int signal : kChangedSignals) sigaddset(&reset, signal);
    ok_ = ::posix_spawnattr_setsigdefault(&attr_, &reset) == 0 &&
          ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~DefaultSignals() {
    if (initialised_) ::posix_spawnattr_destroy(&attr_);
  }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;

  // Returns the attributes, or none when they could not be set up.
  const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_;
  bool initialised_ = false;
  bool ok_ = false;
};

// A child killed by signal 9 gives 128 + 9 = 137; a status that is neither an exit nor a signal
// gives 128.
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

Result<int> run_and_wait(const std::vector<std::string>& argv) {
  TORV_ASSIGN(ChildProcess child, ChildProcess::start(argv));
  return child.wait();
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  DefaultSignals attributes;
  if (attributes.get() == nullptr) return fail("cannot set up the child's signals");
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
  int rc = ::posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ);
  if (rc != 0) return fail(std::string(std::strerror(rc)));
  return ChildProcess(static_cast<int>(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

// The child already held is reaped if it has exited, or else left running, before its pid is
// overwritten.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reap_if_exited();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { reap_if_exited(); }

void ChildProcess::reap_if_exited() { (void)try_wait(); }

Result<std::optional<int>> ChildProcess::try_wait() {
  // A reaped or moved-from object returns its stored status, which is empty when there never was
  // one.
  if (pid_ < 0) return status_;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(std::string(std::strerror(errno)));
  // 0 means the child still runs; pid_ stays set so a later call can reap it.
  if (got == 0) return std::optional<int>();
  pid_ = -1;
  status_ = exit_code(status);
  return status_;
}

Result<int> ChildProcess::wait() {
  if (pid_ < 0) {
    if (status_) return *status_;
    return fail("no child process to wait for");
  }
  int status = 0;
  // Only EINTR is retried; any other failure leaves pid_ unchanged.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(std::strerror(errno)));
  }
  pid_ = -1;
  status_ = exit_code(status);
  return *status_;
}

const char* browser_opener_program() {
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

}  // namespace torv::sys
