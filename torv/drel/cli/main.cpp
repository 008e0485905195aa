// The drel program: adapts the process's arguments and streams to drel_main.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/sys/std_streams.h"
#include "drel/cli/commands.h"

int main(int argc, char** argv) {
  torv::sys::reserve_standard_descriptors();
  // A closed pipe must show up as a failed write, not end the process silently.
  torv::sys::ignore_broken_pipe();
  try {
    std::vector<std::string> args(argv, argv + argc);
    return torv::drel::cli::drel_main(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cerr << "error: unexpected failure\n";
    return 1;
  }
}
