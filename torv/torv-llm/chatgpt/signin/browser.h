#pragma once
// The hand-off of the authorisation URL to the user: the platform's opener program
// opens the browser, or the link is printed for the user to open.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "common/sys/process.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// Opens `url` in a browser; returns true when the browser opened.
using BrowserOpener = std::function<bool(const std::string& url)>;

// How long an opener that has not exited is waited for before it counts as opened.
inline constexpr std::int64_t kOpenerWaitMs = 10'000;

// Opens URLs with the platform's opener program (`xdg-open`, `open`), started without
// a shell with the URL as its one argument. An opener still running after 10 seconds
// (some keep the browser in the foreground) counts as opened; it is reaped when this
// object goes away if it has exited by then, and otherwise left running.
class PlatformBrowser {
 public:
  // Uses `program` (searched on PATH) and waits for it on `clock`.
  explicit PlatformBrowser(Clock& clock, std::string program = sys::browser_opener_program());
  // Starts the opener for `url`; true when it exited with status 0 or still runs.
  bool open(const std::string& url);

 private:
  Clock& clock_;
  std::string program_;
  std::optional<sys::ChildProcess> child_;
};

// Opens `url` with `opener` (unless `no_browser`) and tells the user on `out`: the
// redacted URL and a waiting line when the browser opened, else the link to open.
void open_browser(const std::string& url, bool no_browser, const BrowserOpener& opener,
                  std::ostream& out);

}  // namespace torv::chatgpt
