#pragma once
// The reader of the responses stream (server-sent events): lines joined across the
// pieces the transport delivers (each ended by CR, LF or CR LF), "data:" lines gathered
// into events, and the events that add text, end the answer or report a failure. Memory
// stays bounded by the limits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// Holds what a completed stream gave.
struct StreamedResult {
  std::string answer;
  std::string model;  // empty when the API named none
  std::optional<json::Value> usage;
  std::optional<std::string> request_id;
};

// Bounds one line, one event's data and the whole answer, in bytes.
struct StreamLimits {
  std::size_t line = std::size_t{1} << 20;
  std::size_t data = std::size_t{1} << 20;
  std::size_t answer = std::size_t{64} << 20;
};

// Holds the outcome of a stream: the completed answer or the error that ended it.
using StreamOutcome = Result<StreamedResult, ConnectorError>;

// Reads one event stream fed piece by piece; a piece may cut a line (or a character)
// anywhere.
class EventStreamReader {
 public:
  // Starts a stream whose answer carried `request_id`.
  explicit EventStreamReader(std::optional<std::string> request_id, StreamLimits limits = {});

  // Takes the next piece; returns the outcome as soon as the stream has decided it.
  std::optional<StreamOutcome> feed(std::string_view piece);
  // Returns the outcome of a stream that ends after the pieces fed so far.
  StreamOutcome finish();

 private:
  std::optional<StreamOutcome> take_line(std::string_view line);
  std::optional<StreamOutcome> dispatch();
  std::optional<StreamOutcome> append_delta(std::string_view delta);
  std::string finished_answer();

  std::optional<std::string> request_id_;
  StreamLimits limits_;
  std::string line_;       // the start of a line whose end has not arrived yet
  bool after_cr_ = false;  // the last line ended in CR, so an LF next belongs to it
  std::string data_;
  std::string answer_;
  char16_t pending_high_ = 0;  // a high surrogate that ended the last delta, or 0
};

// Reads the body of `response` as an event stream until it decides the outcome; nothing
// is read after the event that ends the answer.
StreamOutcome read_event_stream(HttpResponse& response, std::optional<std::string> request_id,
                                StreamLimits limits = {});

}  // namespace torv::chatgpt
