#pragma once
// The standard streams of a console program, made safe before it opens anything.

namespace torv::sys {

// Opens /dev/null, read-only, on any of the descriptors 0, 1 and 2 that is closed: a file
// the program opens later can then never take the place of its output, and writing
// to a stream that was closed fails instead of landing in that file.
void reserve_standard_descriptors();
// Makes a write to a pipe without a reader fail with an error instead of ending the process.
void ignore_broken_pipe();

// The process's standard output streams.
enum class StandardStream { Output, Error };
// Returns true when the process's standard output or error is a terminal.
bool is_terminal(StandardStream stream);

}  // namespace torv::sys
