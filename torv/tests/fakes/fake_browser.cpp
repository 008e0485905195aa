#include "tests/fakes/fake_browser.h"

#include <utility>


namespace torv::fakes {

FakeBrowser::~FakeBrowser() { join(); }

chatgpt::BrowserOpener FakeBrowser::opener() {
  return [this](const std::string& url) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      urls_.push_back(url);
    }
    if (!opens_) return false;
    join();
    thread_ = std::thread([this, url] { visit(url); });
    return true;
  };
}

void FakeBrowser::visit(const std::string& url) {
  RawAnswer authorize = get(url);
  std::string callback = authorize.header("Location").value_or("");
  LoopbackUrl parts = split_loopback_url(callback);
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
