#pragma once
// The words of one byte length copied side by side for the length scans of one analysis:
// a scan then reads each word it keeps from one small array instead of from three places
// far apart (its id, its word-table entry, its bytes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torv::drel::engine {

struct Vocab;

// Holds the copies made so far, for one vocabulary that outlives it.
class LengthWords {
 public:
  // Returns the frozen words of the length list `len` as one run of records of `len`
  // bytes, in list order; nullptr until the list has been asked for often enough to pay
  // for the copy, and for a list with a word missing or of another length.
  const char* words_of(const Vocab& vocab, std::size_t len);

 private:
  struct Length {
    std::string bytes;
    std::uint32_t asked = 0;
    bool built = false;
    bool usable = false;
  };
  std::vector<Length> lengths_;
};

}  // namespace torv::drel::engine
