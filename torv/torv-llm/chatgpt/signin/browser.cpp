/*
 * Hands the sign-in URL to the user: PlatformBrowser starts the opener program and polls it every
 * 50 ms on the given clock, and open_browser prints either the redacted URL or the full link.
 */
#include "torv-llm/chatgpt/signin/browser.h"

#include <utility>

#include "torv-llm/chatgpt/signin/authorize.h"

namespace torv::chatgpt {

namespace {

constexpr std::int64_t kOpenerPollMs = 50;

}  // namespace

PlatformBrowser::PlatformBrowser(Clock& clock, std::string program)
    : clock_(clock), program_(std::move(program)) {}

bool PlatformBrowser::open(const std::string& url) {
  auto started = sys::ChildProcess::start({program_, url});
  if (!started) return false;
  child_ = std::move(started).value();
  // 10'000 ms becomes a deadline 10'000'000'000 ns ahead on the monotonic clock.
  std::int64_t deadline = clock_.monotonic_ns() + kOpenerWaitMs * 1'000'000;
  while (true) {
    auto status = child_->try_wait();
    if (!status) return false;
    // An opener that exited with a nonzero status counts as failed, so the link is printed.
    if (*status) return **status == 0;
    if (clock_.monotonic_ns() >= deadline) return true;
    clock_.sleep_ms(kOpenerPollMs);
  }
}

void open_browser(const std::string& url, bool no_browser, const BrowserOpener& opener,
                  std::ostream& out) {
  // What was printed before must reach the console ahead of anything the opener writes.
  out.flush();
  if (!no_browser && opener && opener(url)) {
    out << "Opened your browser: " << display_url(url) << "\n"
        << "Waiting for you to finish signing in\xE2\x80\xA6\n";
  } else {
    // The full URL is printed here, since the user must open it.
    out << "Open this link in your browser:\n" << url << "\n\n";
  }
  out.flush();
}

}  // namespace torv::chatgpt
