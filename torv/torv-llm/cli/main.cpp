// The torv-chatgpt program: adapts the process arguments and streams to the command layer.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "torv-llm/cli/run.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return torv::chatgpt::cli::run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "error: unexpected failure\n";
  }
  return 1;
}
