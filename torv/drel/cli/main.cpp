// The drel program: adapts the process's arguments and streams to drel_main.

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "drel/cli/commands.h"

int main(int argc, char** argv) {
  // A closed pipe must show up as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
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
