#pragma once
// Usable tokens for the model API: the stored ones while they stay valid, else a
// refresh-token grant at the issuer, run under a lock file that serialises the
// refreshes of one profile across processes.

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/marked_file.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

// Proof that this process holds the refresh lock of one profile folder. The lock file
// carries a mark of its holder, so the holder never touches or deletes a lock file that
// another process took over in the meantime. Destroying a held lock releases it.
class RefreshLock {
 public:
  // Takes over the lock file at `path`, created by this process with `mark` inside.
  RefreshLock(std::string path, std::string mark);
  RefreshLock(RefreshLock&& other) noexcept;
  RefreshLock& operator=(RefreshLock&& other) noexcept;
  RefreshLock(const RefreshLock&) = delete;
  RefreshLock& operator=(const RefreshLock&) = delete;
  ~RefreshLock();

  // Returns the lock file's path.
  const std::string& path() const { return path_; }
  // Sets the lock file's last-write time to now; fails, saying why, when the file is
  // gone, no longer ours, or cannot be touched.
  Result<void, sys::MarkError> keep_fresh() const;
  // Deletes the lock file when it is still ours; a failure is ignored.
  void release();

 private:
  std::string path_;
  std::string mark_;
  bool held_ = false;
};

// Sends each request with the lock's time kept fresh while it waits for the answer, so
// that a slow issuer never makes a live holder look abandoned to other processes.
class LockKeepingClient : public HttpClient {
 public:
  // Wraps `inner`; both `inner` and `lock` must outlive every response.
  LockKeepingClient(const HttpClient& inner, const RefreshLock& lock)
      : inner_(inner), lock_(lock) {}
  // Sends `request` through the inner client with the lock kept fresh meanwhile.
  Result<HttpResponse, HttpError> send(const HttpRequest& request) const override;

 private:
  const HttpClient& inner_;
  const RefreshLock& lock_;
};

// Returns the stored credentials while more than 299 seconds remain, else refreshes them.
Result<Credentials, ConnectorError> fresh_credentials(const ClientConfig& config,
                                                      const Runtime& runtime = {});
// Refreshes `current` under the lock, or takes another process's fresh result.
Result<Credentials, ConnectorError> refresh_credentials(const ClientConfig& config,
                                                        const std::string& dir,
                                                        const Credentials& current,
                                                        const Runtime& runtime = {});
// Takes the refresh lock of `dir`, waiting up to 30 seconds for another holder.
Result<RefreshLock, ConnectorError> acquire_refresh_lock(const std::string& dir,
                                                         const Runtime& runtime = {});
// Releases the lock; a failure to delete the file is ignored.
void release_refresh_lock(RefreshLock lock);
// Returns true for the OAuth error codes after which the session has ended for good.
bool is_session_ended_code(std::string_view code);
// Returns the scopes of a `scope` text: split at runs of Unicode white space.
std::vector<std::string> split_scopes(std::string_view scope);

}  // namespace torv::chatgpt
