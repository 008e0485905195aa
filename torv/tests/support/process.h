#pragma once
// Runs a built program as a child process with an exact environment, for tests that check
// a program from the outside.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace torv::support {

// What one run of a program produced.
struct Outcome {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Where a child runs and where its output goes.
struct RunOptions {
  std::string cwd = "";       // working folder; empty keeps the test's own
  std::string scratch = "";   // folder for the output files; empty means `cwd`
  bool close_stdout = false;  // stdout is a pipe whose reading end is already closed
};

// A started child; its output files are read and removed by wait().
struct Child {
  pid_t pid = -1;
  std::string out_path;  // empty when stdout is a closed pipe
  std::string err_path;
};

// The argv and envp of one execve, built before fork: the child of a threaded test must not
// allocate.
class ExecVectors {
 public:
  // Builds the vectors for `program` with `args` and exactly `env`.
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env)
      : argv_text_{program} {
    argv_text_.insert(argv_text_.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) env_text_.push_back(k + "=" + v);
    for (auto& a : argv_text_) argv_.push_back(a.data());
    for (auto& e : env_text_) envp_.push_back(e.data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  // Replaces the calling process with the program; returns only when execve failed.
  void run() const { ::execve(argv_[0], argv_.data(), envp_.data()); }

 private:
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts `program` with `args` and exactly `env` as its environment. Output goes through
// files, so a child never blocks however much it writes.
inline Child start(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const RunOptions& options = {}) {
  static int serial = 0;
  const std::string dir = options.scratch.empty() ? options.cwd : options.scratch;
  const std::string stem = (dir.empty() ? "." : dir) + "/.child-" + std::to_string(::getpid()) +
                           "-" + std::to_string(serial++);
  Child child;
  child.out_path = options.close_stdout ? "" : stem + "-stdout";
  child.err_path = stem + "-stderr";
  const ExecVectors exec(program, args, env);
  int pipe_fds[2] = {-1, -1};
  if (options.close_stdout) {
    if (::pipe(pipe_fds) != 0) return child;
    // Closed before the fork: were the parent's copy still open, a child quick to write
    // would fill the pipe instead of meeting a closed reader.
    ::close(pipe_fds[0]);
  }

  child.pid = ::fork();
  if (child.pid == 0) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    int out = options.close_stdout ? pipe_fds[1] : ::open(child.out_path.c_str(), flags, 0600);
    int err = ::open(child.err_path.c_str(), flags, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    exec.run();
    ::_exit(127);
  }
  if (options.close_stdout) ::close(pipe_fds[1]);
  return child;
}

// Waits for `child`, then collects its exit status and output and removes the files.
inline Outcome wait(const Child& child) {
  Outcome o;
  int wstatus = 0;
  if (child.pid > 0 && ::waitpid(child.pid, &wstatus, 0) == child.pid && WIFEXITED(wstatus)) {
    o.status = WEXITSTATUS(wstatus);
  }
  if (!child.out_path.empty()) {
    o.out = read_text(child.out_path);
    ::unlink(child.out_path.c_str());
  }
  o.err = read_text(child.err_path);
  ::unlink(child.err_path.c_str());
  return o;
}

// Starts `program` and waits for it.
inline Outcome run(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const RunOptions& options = {}) {
  return wait(start(program, args, env, options));
}

}  // namespace torv::support
