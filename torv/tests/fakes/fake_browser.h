#pragma once
// A browser for sign-in tests, plugged in as the opener: it takes the authorisation URL,
// asks the issuer for it, and follows the redirect to the loopback callback on a
// background thread, as a user's browser would. Requests to send to the callback port
// first (a favicon, a forged callback) can be queued; every answer is kept.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/loopback_client.h"
#include "torv-llm/chatgpt/signin/browser.h"

namespace torv::fakes {

class FakeBrowser {
 public:
  FakeBrowser() = default;
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;
  // Waits for the background visit to end.
  ~FakeBrowser();

  // Returns the opener seam; it answers `opens` and, when true, visits the URL.
  chatgpt::BrowserOpener opener();
  // Makes the opener report failure (and visit nothing), like an opener that exits 1.
  void set_opens(bool opens) { opens_ = opens; }
  // Queues a request target to send to the callback port ahead of the real callback.
  void send_first(std::string target) { first_.push_back(std::move(target)); }

  // Skips the issuer: the callback carries the query `make_query` builds from the
  // attempt's state (for answers the issuer would not give, such as a server error).
  void answer_with(std::function<std::string(const std::string& state)> make_query) {
    make_query_ = std::move(make_query);
  }

  // Follows `url` to the issuer and then to the callback, on the calling thread.
  void visit(const std::string& url);
  // Waits for the background visit, if any.
  void join();

  // Returns the URLs the opener was given.
  std::vector<std::string> urls() const;
  // Returns the callback port's answers, in the order they came.
  std::vector<RawAnswer> answers() const;

 private:
  bool opens_ = true;
  std::vector<std::string> first_;
  std::function<std::string(const std::string&)> make_query_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<RawAnswer> answers_;
};

}  // namespace torv::fakes
