/*
 * Parses the server-sent event stream of a responses request into one outcome. read_event_stream
 * pulls chunks and feeds them to EventStreamReader::feed, which splits them into lines; a partial
 * line waits in line_, and a trailing CR sets after_cr_. take_line gathers the values of data:
 * lines in data_ until an empty line, and dispatch then parses the event and acts on its type.
 * Text deltas build answer_ through append_delta, which holds a trailing high surrogate in
 * pending_high_ until the next delta. Each buffer is checked against StreamLimits before it grows.
 */
#include "torv-llm/chatgpt/api/sse.h"

#include <utility>

#include "common/json/reader.h"
#include "common/json/surrogates.h"
#include "common/text.h"
#include "torv-llm/chatgpt/api/api_errors.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kDataField = "data:";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

ConnectorError too_long(std::string_view what, std::size_t limit) {
  return ConnectorError::Unexpected{std::string(what) + " longer than " + std::to_string(limit) +
                                    " bytes"};
}

// Returns `s` without the Unicode white space at its start.
std::string_view skip_unicode_space(std::string_view s) {
  while (!s.empty()) {
    size_t len = text::utf8_sequence_length(s);
    // All leading Unicode white space is stripped, not just one space; a zero sequence length or
    // the first non-space character stops it.
    if (len == 0 || !text::is_unicode_whitespace(text::decode_utf8(s, len))) break;
    s.remove_prefix(len);
  }
  return s;
}

// Returns the member `key` of the object `v`, or null when `v` has none.
const json::Value& member_or_null(const json::Value& v, const char* key) {
  // A single shared null lets a missing member be returned by reference and chained:
  // member_or_null(member_or_null(r, "a"), "b") stays null.
  static const json::Value kNullValue;
  if (!v.is_object()) return kNullValue;
  auto it = v.find(key);
  return it == v.end() ? kNullValue : *it;
}

}  // namespace

EventStreamReader::EventStreamReader(std::optional<std::string> request_id, StreamLimits limits)
    : request_id_(std::move(request_id)), limits_(limits) {}

std::optional<StreamOutcome> EventStreamReader::feed(std::string_view piece) {
  if (after_cr_ && !piece.empty()) {
    after_cr_ = false;
    if (piece.front() == '\n') piece.remove_prefix(1);  // the LF of a CR LF cut in two
  }
  while (!piece.empty()) {
    size_t end = piece.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      // The subtraction is clamped at zero, so the size sum cannot overflow. With a line limit of
      // 10 and 7 bytes buffered, a 3-byte piece is kept and a 4-byte piece fails.
      if (piece.size() > limits_.line - std::min(limits_.line, line_.size())) {
        return StreamOutcome(fail(too_long("event stream line", limits_.line)));
      }
      line_.append(piece);
      return std::nullopt;
    }
    std::string_view rest = piece.substr(0, end);
    size_t consumed = end + 1;
    if (piece[end] == '\r') {
      // A CR that ends the piece cannot yet tell whether an LF follows, so after_cr_ makes the
      // next feed drop one leading LF.
      if (consumed == piece.size()) {
        after_cr_ = true;
      } else if (piece[consumed] == '\n') {
        ++consumed;
      }
    }
    piece.remove_prefix(consumed);
    // The whole line is checked, buffered start plus this end; a line exactly at the limit is
    // accepted.
    if (line_.size() + rest.size() > limits_.line) {
      return StreamOutcome(fail(too_long("event stream line", limits_.line)));
    }
    std::optional<StreamOutcome> outcome;
    if (line_.empty()) {
      outcome = take_line(rest);  // the whole line lies in this piece: no copy
    } else {
      line_.append(rest);
      std::string line = std::move(line_);
      // clear() makes line_ reliably empty, because the standard leaves a moved-from string's
      // contents unspecified.
      line_.clear();
      outcome = take_line(line);
    }
    // The first decided outcome returns at once, and the rest of the piece is never read.
    if (outcome) return outcome;
  }
  return std::nullopt;
}

StreamOutcome EventStreamReader::finish() {
  // An unterminated last line is still taken. Since it is not empty it never dispatches, so it can
  // only fail on invalid UTF-8 or data over the limit.
  if (!line_.empty()) {
    std::string line = std::move(line_);
    line_.clear();
    if (auto outcome = take_line(line)) return std::move(*outcome);
  }
  // An event still waiting for its empty line is not dispatched.
  return fail(ConnectorError::Unexpected{"stream ended without response.completed"});
}

std::optional<StreamOutcome> EventStreamReader::take_line(std::string_view line) {
  // Lines are checked whole, so a character cut between pieces is judged only after joining.
  // Invalid text ends the stream as a Network error, which the retry policy treats as temporary.
  if (!text::is_valid_utf8(line)) {
    return StreamOutcome(fail(ConnectorError::Network{"stream did not contain valid UTF-8"}));
  }
  if (line.empty()) {
    // An empty line with no data gathered, such as the second of two blank lines, dispatches
    // nothing.
    if (data_.empty()) return std::nullopt;
    auto outcome = dispatch();
    data_.clear();
    return outcome;
  }
  // Any other field, such as event:, id: or a comment line, is ignored.
  if (line.size() < 5 || line.substr(0, kDataField.size()) != kDataField) return std::nullopt;
  std::string_view value = skip_unicode_space(line.substr(kDataField.size()));
  // The same clamped check as for lines, applied to this event's joined data.
  if (value.size() > limits_.data - std::min(limits_.data, data_.size())) {
    return StreamOutcome(fail(too_long("event data", limits_.data)));
  }
  data_.append(value);  // data lines join with no separator
  return std::nullopt;
}

std::optional<StreamOutcome> EventStreamReader::dispatch() {
  // Servers that cut text at UTF-16 indexes send a character's surrogate halves in two
  // deltas; read strictly, each half would cost its whole event.
  auto parsed = json::parse(data_, json::LoneSurrogates::Keep);
  // An event that is not JSON, not an object or has no string type is skipped, and the stream goes
  // on.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Value& event = *parsed;
  const json::Value& type_value = member_or_null(event, "type");
  if (!type_value.is_string()) return std::nullopt;
  const std::string type = type_value.get<std::string>();

  if (type == "response.output_text.delta") {
    const json::Value& delta = member_or_null(event, "delta");
    if (!delta.is_string()) return std::nullopt;
    return append_delta(delta.get_ref<const std::string&>());
  }
  // Only a delta's halves have another delta to join; elsewhere a half stands alone.
  json::replace_surrogate_forms(event);
  const json::Value& response = member_or_null(event, "response");

  if (type == "response.completed") {
    StreamedResult result;
    // finished_answer moves answer_ out, so it runs only on the event that ends the stream.
    result.answer = finished_answer();
    const json::Value& model = member_or_null(response, "model");
    if (model.is_string()) result.model = model.get<std::string>();
    // usage is copied as whatever JSON value the response holds, null included.
    if (response.is_object() && response.contains("usage")) result.usage = response.at("usage");
    result.request_id = request_id_;
    return StreamOutcome(std::move(result));
  }
  if (type == "response.incomplete") {
    const json::Value& reason =
        member_or_null(member_or_null(response, "incomplete_details"), "reason");
    // The reason falls back to "incomplete", and the partial answer travels with the StoppedEarly
    // error.
    std::string why = reason.is_string() ? reason.get<std::string>() : "incomplete";
    return StreamOutcome(fail(ConnectorError::StoppedEarly{std::move(why), finished_answer()}));
  }
  if (type == "response.failed") {
    return StreamOutcome(
        fail(classify_api_error(member_or_null(response, "error"), 0, request_id_)));
  }
  if (type == "error") {
    // The error object may be nested under "error" or spread over the event itself;
    // classify_api_error gets whichever is present.
    const json::Value& error = event.contains("error") ? event.at("error") : event;
    return StreamOutcome(fail(classify_api_error(error, 0, request_id_)));
  }
  // Any other type, such as progress events, adds nothing.
  return std::nullopt;
}

std::optional<StreamOutcome> EventStreamReader::append_delta(std::string_view delta) {
  if (delta.empty()) return std::nullopt;  // a half waits on for the next delta with text
  std::string head;                        // what the half left by the last delta became
  if (pending_high_ != 0) {
    auto low = json::surrogate_form_at(delta);
    if (low && json::is_low_surrogate(*low)) {
      // A high form from the last delta plus a low form opening this one become one joined
      // character in head. The low form's three bytes are then cut from the delta.
      head = json::joined_surrogates(pending_high_, *low);
      delta.remove_prefix(3);
    } else {
      // A high half with no low half after it becomes U+FFFD, and the delta stays whole.
      head = kReplacement;
    }
    pending_high_ = 0;
  }
  // A trailing high form is held back, because its low half may open the next delta.
  if (delta.size() >= 3) {
    auto high = json::surrogate_form_at(delta.substr(delta.size() - 3));
    if (high && json::is_high_surrogate(*high)) {
      pending_high_ = *high;
      delta.remove_suffix(3);
    }
  }
  std::string replaced;
  // Only text that is not valid UTF-8 goes through replace_surrogate_forms, so ordinary deltas are
  // appended without a copy.
  if (!text::is_valid_utf8(delta)) {
    replaced = json::replace_surrogate_forms(delta);
    delta = replaced;
  }
  // The check counts the joined head and the delta together against the room left in answer_.
  if (head.size() + delta.size() > limits_.answer - std::min(limits_.answer, answer_.size())) {
    return StreamOutcome(fail(too_long("answer", limits_.answer)));
  }
  answer_ += head;
  answer_ += delta;
  return std::nullopt;
}

std::string EventStreamReader::finished_answer() {
  if (pending_high_ != 0) answer_ += kReplacement;  // its low half never came
  pending_high_ = 0;
  return std::move(answer_);
}

StreamOutcome read_event_stream(HttpResponse& response, std::optional<std::string> request_id,
                                StreamLimits limits) {
  EventStreamReader reader(std::move(request_id), limits);
  while (true) {
    auto piece = response.read_chunk();
    // A transport failure mid-body becomes a Network error, which the retry policy may resend.
    if (!piece) return fail(to_network_error(std::move(piece).error()));
    // A chunk result without a value marks the end of the body; finish then decides the outcome.
    if (!piece->has_value()) return reader.finish();
    if (auto outcome = reader.feed(**piece)) return std::move(*outcome);
  }
}

}  // namespace torv::chatgpt
