// The torv-chatgpt program: adapts the process arguments and streams to the command layer.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/sys/std_streams.h"
#include "torv-llm/cli/run.h"
#include "torv-llm/cli/terminal_text.h"

namespace {

// Runs the command; output that could not be written fails the run, as in drel.
int run_checked(const std::vector<std::string>& args) {
  int status = torv::chatgpt::cli::run(args, std::cout, std::cerr);
  if (std::cout.flush()) return status;
  if (status == 0) std::cerr << "error: could not write the result to standard output\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  torv::sys::reserve_standard_descriptors();
  // A closed pipe must show up as a failed write, not end the process silently.
  torv::sys::ignore_broken_pipe();
  // Texts of the issuer and the model API reach both streams; a terminal acts on none of
  // their control sequences. Redirected output stays byte for byte.
  using torv::sys::StandardStream;
  torv::chatgpt::cli::TerminalGuard out_guard(std::cout,
                                              torv::sys::is_terminal(StandardStream::Output));
  torv::chatgpt::cli::TerminalGuard err_guard(std::cerr,
                                              torv::sys::is_terminal(StandardStream::Error));
  try {
    return run_checked(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "error: unexpected failure\n";
  }
  return 1;
}
