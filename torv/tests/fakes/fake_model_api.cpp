/*
 * Serves the fake model API from a loopback port the system picks: the constructor installs both
 * routes, binds, starts the server on a background thread and waits until it reports running. Each
 * request, under the one mutex, raises its endpoint's count, is recorded with lower-cased header
 * names and takes the front of that endpoint's script, or a copy of the normal answer when the
 * script is empty. The answer is then sent outside the lock, either as one body or through a
 * chunked provider that may pause, break off, generate more chunks, or hold the connection until
 * the client leaves or the destructor sets stopping_.
 */
#include "tests/fakes/fake_model_api.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/fakes/locked_copy.h"

namespace torv::fakes {

namespace {

// Monotonic time, so last_chunk_written_ns is only comparable with other steady_clock readings,
// not with wall time.
std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ASCII-only lower-casing: "X-Request-Id" becomes "x-request-id" and other bytes stay as they are,
// so tests look headers up by lower-case name.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

ApiAnswer plain_answer(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers) {
  ApiAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

// Each event becomes one chunk, e.g. "{}" goes out as "data: {}\n\n"; body stays empty, so serve
// takes the chunked path.
ApiAnswer event_stream(const std::vector<std::string>& events) {
  ApiAnswer answer;
  answer.content_type = "text/event-stream";
  for (const std::string& event : events) answer.chunks.push_back("data: " + event + "\n\n");
  return answer;
}

ApiAnswer hello_stream() {
  ApiAnswer answer = event_stream(
      {R"({"type":"response.output_text.delta","delta":"Hello"})",
       R"({"type":"response.output_text.delta","delta":", world"})",
       R"({"type":"response.completed","response":{"model":"gpt-test","usage":{"input_tokens":3,"output_tokens":2}}})"});
  answer.headers.push_back({"x-request-id", "req-1"});
  return answer;
}

FakeModelApi::FakeModelApi() : server_(std::make_unique<httplib::Server>()) {
  models_normal_.body =
      R"({"models":[{"slug":"gpt-test","display_name":"GPT Test","visibility":"list"}]})";
  responses_normal_ = hello_stream();
  install_routes();
  // A port of zero or less means binding failed, and the fake aborts at once.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "fake model API: cannot bind 127.0.0.1\n");
    std::abort();
  }
  // The constructor then polls is_running every millisecond, so base() is usable as soon as
  // construction returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeModelApi::~FakeModelApi() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under the mutex before notifying, so a hold loop cannot miss it; a held
    // stream then returns false and its connection ends.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeModelApi::base() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

void FakeModelApi::install_routes() {
  // record touches requests_ without locking; it is only called inside the locked block of the
  // handler below.
  auto record = [this](const httplib::Request& req) {
    ApiRequest got{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) got.headers.emplace(lower(name), value);
    requests_.push_back(std::move(got));
  };
  // Both endpoints count the request, record it and serve the next scripted answer.
  auto scripted = [this, record](int& count, std::deque<ApiAnswer>& script,
                                 const ApiAnswer& normal) {
    // count, script and normal are references to members, so push_* and set_* calls made later
    // under the same mutex change what the next request gets.
    return [this, record, &count, &script, &normal](const httplib::Request& req,
                                                    httplib::Response& res) {
      ApiAnswer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count;
        record(req);
        // next_answer moves the front entry out of the script; the normal answer is copied, so it
        // can be served any number of times.
        answer = next_answer(script, normal);
      }
      // Serving runs after the lock is released, so a slow or held stream does not block other
      // requests or the test's getters.
      serve(answer, res);
    };
  };
  server_->Get("/v1/models", scripted(models_count_, models_script_, models_normal_));
  server_->Post("/v1/responses", scripted(responses_count_, responses_script_, responses_normal_));
}

ApiAnswer FakeModelApi::next_answer(std::deque<ApiAnswer>& script, const ApiAnswer& normal) {
  if (script.empty()) return normal;
  ApiAnswer answer = std::move(script.front());
  script.pop_front();
  return answer;
}

// Wakes at least every 20 ms, drops the lock while probing the client so a blocking write never
// holds mutex_, and returns false when the probe fails or once stopping_ is set; false makes the
// provider end the connection without done().
bool FakeModelApi::hold(const std::function<bool()>& client_present) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    stopping_cv_.wait_for(lock, std::chrono::milliseconds(20));
    lock.unlock();
    bool present = client_present();
    lock.lock();
    if (!present) return false;
  }
  return false;
}

void FakeModelApi::serve(const ApiAnswer& answer, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  // A plain body is sent only when there are neither chunks nor a generator.
  if (answer.chunks.empty() && !answer.generate) {
    res.set_content(answer.body, answer.content_type.c_str());
    return;
  }
  res.set_chunked_content_provider(
      answer.content_type, [this, answer](std::size_t, httplib::DataSink& sink) {
        for (std::size_t i = 0;; ++i) {
          // drop_after counts chunks: with 2, chunks 0 and 1 go out, then returning false at i ==
          // 2 breaks the connection; with 0 nothing is sent.
          if (answer.drop_after && i == *answer.drop_after) return false;
          std::optional<std::string> chunk;
          // Listed chunks come first, then generate continues the index: with 3 listed chunks its
          // first call gets 3; an empty result ends the stream.
          if (i < answer.chunks.size()) {
            chunk = answer.chunks[i];
          } else if (answer.generate) {
            chunk = answer.generate(i);
          }
          if (!chunk) break;
          if (answer.chunk_delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.chunk_delay_ms));
          }
          // A failed write means the client is gone; false aborts the response.
          if (!sink.write(chunk->data(), chunk->size())) return false;
          // Stamped after each successful write, under mutex_ because the test reads it from its
          // own thread.
          std::lock_guard<std::mutex> lock(mutex_);
          last_chunk_ns_ = steady_ns();
        }
        // A comment line goes out now and then: once the client has left, the write fails.
        if (answer.hold_open) return hold([&] { return sink.write(":\n", 2); });
        sink.done();
        return true;
      });
}

void FakeModelApi::push_models(ApiAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  models_script_.push_back(std::move(answer));
}

void FakeModelApi::push_responses(ApiAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  responses_script_.push_back(std::move(answer));
}

void FakeModelApi::set_models(ApiAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  models_normal_ = std::move(answer);
}

void FakeModelApi::set_responses(ApiAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  responses_normal_ = std::move(answer);
}

int FakeModelApi::models_requests() const { return locked_copy(mutex_, models_count_); }

int FakeModelApi::responses_requests() const { return locked_copy(mutex_, responses_count_); }

std::vector<ApiRequest> FakeModelApi::requests() const { return locked_copy(mutex_, requests_); }

std::int64_t FakeModelApi::last_chunk_written_ns() const {
  return locked_copy(mutex_, last_chunk_ns_);
}

}  // namespace torv::fakes
