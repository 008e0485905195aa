#pragma once
// A copy of a fake server's state taken under its lock, for the getters tests call while
// the server's thread may be writing.

#include <mutex>

namespace torv::fakes {

// Returns a copy of `member` taken while holding `mutex`.
template <class T>
T locked_copy(std::mutex& mutex, const T& member) {
  std::lock_guard<std::mutex> lock(mutex);
  return member;
}

}  // namespace torv::fakes
