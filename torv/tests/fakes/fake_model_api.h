#pragma once
// A fake model API on 127.0.0.1 (a port the system chooses), served from background
// threads: GET /v1/models and POST /v1/responses answer from per-request scripts (a
// plain answer, or an event stream sent as chunks that may pause, break off or keep the
// connection open), else with a normal answer. Every request is recorded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace torv::fakes {

// Scripts one answer of the fake model API.
struct ApiAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "application/json";
  std::string body;                       // a plain body, sent when there are no chunks
  std::vector<std::string> chunks;        // an event stream, one write per chunk
  int chunk_delay_ms = 0;                 // pause before each chunk
  std::optional<std::size_t> drop_after;  // break the connection after this many chunks
  bool hold_open = false;  // after the last chunk, keep the connection until the client leaves
  // Makes chunks on the fly after `chunks` (none: the stream is over), for long streams.
  std::function<std::optional<std::string>(std::size_t index)> generate;
};

// Returns a plain JSON answer with `status`, `body` and `headers`.
ApiAnswer plain_answer(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {});
// Returns an event stream answer of `events`, each sent as "data: {event}\n\n".
ApiAnswer event_stream(const std::vector<std::string>& events);
// Returns the normal stream: "Hello", ", world", then completed with model "gpt-test".
ApiAnswer hello_stream();

// Records one request as the fake received it.
struct ApiRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class FakeModelApi {
 public:
  // Starts serving.
  FakeModelApi();
  FakeModelApi(const FakeModelApi&) = delete;
  FakeModelApi& operator=(const FakeModelApi&) = delete;
  // Ends held connections, stops the server and joins its threads.
  ~FakeModelApi();

  // Returns the API base, "http://127.0.0.1:{port}/v1".
  std::string base() const;

  // Queues an answer for the next model-list request.
  void push_models(ApiAnswer answer);
  // Queues an answer for the next responses request.
  void push_responses(ApiAnswer answer);
  // Replaces the normal answer of model-list requests.
  void set_models(ApiAnswer answer);
  // Replaces the normal answer of responses requests.
  void set_responses(ApiAnswer answer);

  // Returns how many model-list and responses requests arrived.
  int models_requests() const;
  int responses_requests() const;
  // Returns every request so far, in order of arrival.
  std::vector<ApiRequest> requests() const;
  // Returns the steady-clock time (ns) just after the last chunk of a stream was written.
  std::int64_t last_chunk_written_ns() const;

 private:
  void install_routes();
  ApiAnswer next_answer(std::deque<ApiAnswer>& script, const ApiAnswer& normal);
  void serve(const ApiAnswer& answer, httplib::Response& res);
  bool hold(const std::function<bool()>& client_present);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::deque<ApiAnswer> models_script_, responses_script_;
  ApiAnswer models_normal_, responses_normal_;
  int models_count_ = 0, responses_count_ = 0;
  std::vector<ApiRequest> requests_;
  std::int64_t last_chunk_ns_ = 0;
};

}  // namespace torv::fakes
