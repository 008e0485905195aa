/*
 * Builds the small English language data that the benchmark tests share from one fixed word list,
 * ordered most frequent first. The list becomes either vocab.tsv text, for tests that read
 * language files from disk, or an engine built in memory, for tests that call the engine directly.
 * Both paths give each word the count 20000 / rank, so a run that loads the file and one that uses
 * the in-memory engine see the same words with the same frequencies.
 */
#pragma once
// Small language data shared by the benchmark's tests.

#include <optional>
#include <sstream>
#include <string>

#include "drel/engine/engine.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/profile/profile.h"

namespace torv::drel::bench::testing {

// Common words, most frequent first; enough for candidate search to behave.
inline constexpr const char* kWords =
    "the of and to a in is you that it he was for on are as with his they at be this have "
    "from or one had by word but not what all were we when your can said there use an each "
    "which she do how their if will up other about out many then them these so some her "
    "would make like him into time has look two more write go see number no way could people "
    "my than first water been call who its now find long down day did get come made may "
    "part over new sound take only little work know place year live me back give most very "
    "after thing our just name good sentence man think say great where help through much "
    "before line right too mean old any same tell follow came want show also around form "
    "three small set put end does another well large must big even such because turn here "
    "why ask went read need land different home move try kind hand picture again change "
    "play spell away animal house point page letter answer found study still learn should "
    "world high every near food between country plant last school father keep tree never "
    "start city earth light thought head under story left while along might close something "
    "seem next hard open example begin life always those both paper together group often "
    "important until children side night walk white began grow took river state once book "
    "hear stop without second later idea enough watch really almost above sometimes young "
    "talk soon list song being leave family quick brown jumps lazy doing tomorrow today "
    "please thanks message engine index";

// Returns vocab.tsv text for kWords with falling counts (the last words below 30).
inline std::string vocab_tsv() {
  // Reading with >> splits kWords on whitespace, so rank follows the list's order; integer
  // division gives 20000, 10000, 6666 and 5000 for the first four words.
  std::istringstream words(kWords);
  std::string word, out;
  for (int rank = 1; words >> word; ++rank)
    out += word + "\t" + std::to_string(20000 / rank) + "\n";
  return out;
}

// Returns an engine over kWords with `profile` and no index cache.
inline engine::Engine small_engine(engine::Profile profile = engine::new_profile("test")) {
  // Counts match vocab_tsv word for word, so this engine and one loaded from that text agree on
  // every frequency.
  engine::Vocab vocab;
  std::istringstream words(kWords);
  std::string word;
  for (int rank = 1; words >> word; ++rank) engine::add_word(vocab, word, 20000 / rank);
  return engine::build_engine(std::move(vocab), std::move(profile), std::nullopt);
}

}  // namespace torv::drel::bench::testing
