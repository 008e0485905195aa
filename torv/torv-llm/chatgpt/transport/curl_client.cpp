// The libcurl transport behind HttpClient. A multi handle drives a single easy
// handle so that send() can return as soon as the head has arrived and the body can
// be pulled piece by piece (the model API streams its answers).

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/sys/process.h"
#include "common/text.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t secs_to_ns(long secs) { return static_cast<std::int64_t>(secs) * 1000 * kNsPerMs; }

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Returns the failure that a 3xx answer is, naming where it pointed.
HttpError redirect_error(const HttpResponse& response) {
  HttpError error{HttpErrorKind::Redirect, response.status(), response.url()};
  std::string location = response.header("Location").value_or("");
  if (!location.empty()) error.location = text::lossy_utf8(location);
  return error;
}

// One request's transfer; also the source of its response body.
class CurlTransfer : public BodySource {
 public:
  CurlTransfer() = default;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  ~CurlTransfer() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (header_list_) curl_slist_free_all(header_list_);
  }

  // Starts `request` and waits for the response head.
  static Result<std::unique_ptr<CurlTransfer>, HttpError> start(const HttpRequest& request,
                                                                const HttpTimeouts& timeouts) {
    auto t = std::make_unique<CurlTransfer>();
    t->url_ = request.url;
    t->body_ = request.body;
    t->timeouts_ = timeouts;
    t->while_waiting_ = request.while_waiting;
    t->last_wait_call_ns_ = sys::monotonic_ns();
    t->last_byte_ns_ = t->last_wait_call_ns_;
    t->deadline_ns_ = t->last_wait_call_ns_ + secs_to_ns(timeouts.head_secs);
    t->easy_ = curl_easy_init();
    t->multi_ = curl_multi_init();
    if (!t->easy_ || !t->multi_ || !t->configure(request, timeouts) ||
        curl_multi_add_handle(t->multi_, t->easy_) != CURLM_OK) {
      return fail(HttpError{HttpErrorKind::Builder, 0, request.url});
    }
    t->drive([&] { return t->head_done_; });
    if (!t->head_done_ && !(t->finished_ && t->result_ == CURLE_OK)) {
      return fail(t->error_for(t->result_));
    }
    t->deadline_ns_ = 0;  // a streamed body has only the silence limit
    long status = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
    t->status_ = static_cast<int>(status);
    return t;
  }

  Result<std::optional<std::string>, HttpError> next() override {
    // The silence is counted from when this read starts waiting: bytes that sat in the
    // socket while the caller worked on the previous piece were not late.
    last_byte_ns_ = std::max(last_byte_ns_, sys::monotonic_ns());
    drive([&] { return !pending_.empty(); });
    if (!pending_.empty()) {
      std::string piece;
      piece.swap(pending_);
      return std::optional<std::string>(std::move(piece));
    }
    if (result_ == CURLE_OK) return std::optional<std::string>();
    return fail(error_for(result_));
  }

  void start_whole_read() override {
    deadline_ns_ = sys::monotonic_ns() + secs_to_ns(timeouts_.body_secs);
  }

  int status() const { return status_; }
  const std::vector<HttpHeader>& head() const { return head_; }

 private:
  bool configure(const HttpRequest& request, const HttpTimeouts& timeouts) {
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION,
        static_cast<long>(CURL_HTTP_VERSION_1_1));  // the peers are spoken to in HTTP/1.1
    set(CURLOPT_CONNECTTIMEOUT, timeouts.connect_secs);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A proxy from the environment may carry https, but never a loopback request: plain
    // http there carries tokens in clear, and the peer is on this machine anyway.
    if (is_loopback_url(url_)) set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_data);
    set(CURLOPT_WRITEDATA, this);
    if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDS, body_.data());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
    // An empty "Expect:" stops libcurl from waiting for "100 Continue" on larger bodies.
    header_list_ = curl_slist_append(header_list_, "Expect:");
    for (const auto& h : request.headers) {
      header_list_ = curl_slist_append(header_list_, (h.name + ": " + h.value).c_str());
    }
    set(CURLOPT_HTTPHEADER, header_list_);
    return ok && header_list_ != nullptr;
  }

  // Runs the transfer until `ready` holds or the transfer has ended.
  void drive(const std::function<bool()>& ready) {
    while (!ready() && !finished_) {
      std::int64_t now = sys::monotonic_ns();
      if (timed_out(now)) {
        finished_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        return;
      }
      call_while_waiting(now);
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        finished_ = true;
        result_ = CURLE_RECV_ERROR;
        return;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || finished_) return;
      curl_multi_poll(multi_, nullptr, 0, poll_ms(sys::monotonic_ns()), nullptr);
    }
  }

  // The rule is "no byte for this long", not an average speed: a stream of keep-alives a
  // few bytes every quarter minute is alive, however low its rate.
  std::int64_t silence_deadline() const { return last_byte_ns_ + secs_to_ns(timeouts_.stall_secs); }

  bool timed_out(std::int64_t now) const {
    return (deadline_ns_ != 0 && now >= deadline_ns_) || now >= silence_deadline();
  }

  void call_while_waiting(std::int64_t now) {
    if (!while_waiting_ || now - last_wait_call_ns_ < timeouts_.wait_call_ms * kNsPerMs) return;
    last_wait_call_ns_ = now;
    while_waiting_();
  }

  // Returns how long one wait for the socket may last: at most a second, and never past
  // a deadline or the next call of while_waiting.
  int poll_ms(std::int64_t now) const {
    std::int64_t ms = std::min<std::int64_t>(1000, (silence_deadline() - now) / kNsPerMs + 1);
    if (deadline_ns_ != 0) ms = std::min(ms, (deadline_ns_ - now) / kNsPerMs + 1);
    if (while_waiting_) {
      ms = std::min(ms,
                    (last_wait_call_ns_ + timeouts_.wait_call_ms * kNsPerMs - now) / kNsPerMs + 1);
    }
    return static_cast<int>(std::max<std::int64_t>(ms, 1));
  }

  HttpError error_for(CURLcode code) const {
    if (!head_done_) {
      if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
          code == CURLE_BAD_FUNCTION_ARGUMENT) {
        return HttpError{HttpErrorKind::Builder, 0, url_};
      }
      if (code == CURLE_TOO_MANY_REDIRECTS) return HttpError{HttpErrorKind::Redirect, 0, url_};
      return HttpError{HttpErrorKind::Request, 0, url_};
    }
    if (code == CURLE_BAD_CONTENT_ENCODING) return HttpError{HttpErrorKind::Decode, 0, {}};
    return HttpError{HttpErrorKind::Body, 0, {}};
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlTransfer*>(self_ptr);
    std::string_view line(data, size * count);
    self->last_byte_ns_ = sys::monotonic_ns();
    if (line.substr(0, 5) == "HTTP/") {
      self->head_.clear();  // a new head: an interim 1xx answer came before
    } else if (trim(line).empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->head_done_ = true;
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      self->head_.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return size * count;
  }

  static size_t on_data(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlTransfer*>(self_ptr);
    self->last_byte_ns_ = sys::monotonic_ns();
    self->pending_.append(data, size * count);
    return size * count;
  }

  std::string url_;
  std::string body_;  // libcurl reads the request body from here while it sends
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string pending_;
  std::vector<HttpHeader> head_;
  int status_ = 0;
  bool head_done_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  HttpTimeouts timeouts_;
  std::function<void()> while_waiting_;
  std::int64_t last_wait_call_ns_ = 0;
  std::int64_t deadline_ns_ = 0;   // 0: none
  std::int64_t last_byte_ns_ = 0;  // when the last byte arrived, or the current wait began
};

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(HttpTimeouts timeouts) : timeouts_(timeouts) {}

  Result<HttpResponse, HttpError> send(const HttpRequest& request) const override {
    if (auto ok = check_url(request.url); !ok) return fail(std::move(ok).error());
    global_init();
    auto transfer = CurlTransfer::start(request, timeouts_);
    if (!transfer) return fail(std::move(transfer).error());
    int status = (*transfer)->status();
    std::vector<HttpHeader> head = (*transfer)->head();
    HttpResponse response(status, std::move(head), request.url, std::move(transfer).value());
    // Redirects are not followed, so a 3xx head is the end of this request, not an answer.
    if (status >= 300 && status <= 399) return fail(redirect_error(response));
    return response;
  }

 private:
  HttpTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_client(HttpTimeouts timeouts) {
  return std::make_unique<CurlClient>(timeouts);
}

const HttpClient& default_http_client() {
  static const CurlClient client{HttpTimeouts{}};
  return client;
}

}  // namespace torv::chatgpt
