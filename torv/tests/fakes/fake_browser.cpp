/*
 * Acts as a user's browser during sign-in. The opener records each URL and, when opening is
 * allowed, starts one background thread. That thread reaches the callback either by following the
 * issuer's redirect or through a query built from the state. It then sends the queued targets and
 * the callback to the loopback port. URLs and answers are shared with the test under one mutex.
 */
#include "tests/fakes/fake_browser.h"

#include <string>
#include <utility>

namespace torv::fakes {

namespace {

// Returns the decoded value of `key` in the query of `url`, or "".
std::string query_value(const std::string& url, const std::string& key) {
  size_t at = url.find("?" + key + "=");
  if (at == std::string::npos) at = url.find("&" + key + "=");
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 2;
  // When no later '&' follows, npos minus start wraps to a huge count and substr simply stops at
  // the end of the URL.
  std::string raw = url.substr(start, url.find('&', start) - start);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

FakeBrowser::~FakeBrowser() { join(); }

chatgpt::BrowserOpener FakeBrowser::opener() {
  return [this](const std::string& url) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      urls_.push_back(url);
    }
    // The URL is recorded even when opening fails. Joining before starting keeps at most one visit
    // thread alive.
    if (!opens_) return false;
    join();
    thread_ = std::thread([this, url] { visit(url); });
    return true;
  };
}

void FakeBrowser::visit(const std::string& url) {
  std::string callback;
  if (make_query_) {
    callback = query_value(url, "redirect_uri") + "?" + make_query_(query_value(url, "state"));
  } else {
    callback = get(url).header("Location").value_or("");
  }
  LoopbackUrl parts = split_loopback_url(callback);
  // Port 0 means no usable loopback callback was found, so nothing is sent and no answer is kept.
  if (parts.port == 0) return;
  std::vector<std::string> targets = first_;
  targets.push_back(parts.target);
  for (const std::string& target : targets) {
    RawAnswer answer = exchange(parts.port, {get_request(target)});
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
  }
}

void FakeBrowser::join() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeBrowser::urls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return urls_;
}

std::vector<RawAnswer> FakeBrowser::answers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

}  // namespace torv::fakes
