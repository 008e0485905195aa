// The event-stream reader against hand-cut bodies: pieces cut anywhere, data lines,
// the event kinds and the limits.

#include "torv-llm/chatgpt/api/sse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace torv::chatgpt {
namespace {

using Kind = ConnectorError::Kind;

// The closing event every success case needs. It carries model "m-2" and the usage object {"t":1},
// which the tests compare against the outcome. Its trailing empty line is what dispatches it.
const std::string kCompleted =
    "data: {\"type\":\"response.completed\",\"response\":{\"model\":\"m-2\",\"usage\":{\"t\":1}}}\n\n";

std::string delta(const std::string& text) {
  return "data: {\"type\":\"response.output_text.delta\",\"delta\":\"" + text + "\"}\n\n";
}

// Feeds `pieces` in order, then ends the stream.
StreamOutcome run(const std::vector<std::string>& pieces, StreamLimits limits = {}) {
  // The reader reports "req-1" as the request id in successes and in some error texts, such as the
  // usage-limit one.
  EventStreamReader reader("req-1", limits);
  for (const std::string& piece : pieces) {
    // The first outcome returned by feed ends the run, so later pieces are never fed. finish is
    // reached only when every piece left the stream undecided.
    if (auto outcome = reader.feed(piece)) return std::move(*outcome);
  }
  return reader.finish();
}

// Feeds `body` one byte at a time, the hardest cut.
StreamOutcome run_bytewise(const std::string& body) {
  std::vector<std::string> pieces;
  // A body of n bytes becomes n one-byte pieces. Every line end, field name and multi-byte
  // character is then split at each possible point.
  for (char c : body) pieces.emplace_back(1, c);
  return run(pieces);
}

TEST(event_stream, joins_deltas_until_completed) {
  // The comment line and the event and id fields carry no data. They must not disturb the data
  // event that follows them.
  std::string body = ": comment\nevent: delta\nid: 1\n" + delta("Hel") + delta("lo") + kCompleted;
  // Feeding the body whole and feeding it byte by byte must give the same outcome.
  for (const StreamOutcome& outcome : {run({body}), run_bytewise(body)}) {
    ASSERT_TRUE(outcome) << connector_error_text(outcome.error());
    EXPECT_EQ(outcome->answer, "Hello");
    EXPECT_EQ(outcome->model, "m-2");
    EXPECT_EQ(outcome->usage, json::Value::parse(R"({"t":1})"));
    EXPECT_EQ(outcome->request_id, "req-1");
  }
}

TEST(event_stream, character_split_across_pieces_is_one_line) {
  std::string line = delta("caf\xC3\xA9");
  // find gives the first byte of the two-byte character, and +1 cuts right after it. The first
  // piece then ends mid-character, so the reader must hold that byte rather than reject it as bad
  // UTF-8.
  size_t cut = line.find('\xC3') + 1;  // between the two bytes of "é"
  auto outcome = run({line.substr(0, cut), line.substr(cut), kCompleted});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "caf\xC3\xA9");
}

TEST(event_stream, data_lines_join_without_separator_and_drop_leading_blanks) {
  // The two data lines join with nothing between them into one JSON object. After "data:" the tab,
  // the spaces and the multi-byte blank are dropped, while the space inside "a b" stays. The CR LF
  // also ends a line.
  std::string body =
      "data: {\"type\":\"response.output_text.delta\",\n"
      "data:\t \xE2\x80\x83 \"delta\":\"a b\"}\r\n"
      "\r\n" +
      kCompleted;
  auto outcome = run({body});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "a b");
}

TEST(event_stream, cr_lf_and_cr_lf_all_end_lines) {
  // An event whose data spans two lines: a line end read twice would dispatch its half.
  const std::string lf_body =
      ": note\ndata: {\"type\":\"response.output_text.delta\",\n"
      "data: \"delta\":\"Hel\"}\n\n" +
      delta("lo") + kCompleted;
  // Replaces the LFs of lf_body with `ends`, cycling through them. With {"\r\n","\n","\r"} the
  // first LF becomes CR LF, the second stays LF, the third becomes CR and the fourth is CR LF
  // again.
  auto with_ends = [&](const std::vector<std::string>& ends) {
    std::string out;
    size_t n = 0;
    for (char c : lf_body) {
      if (c == '\n') {
        out += ends[n++ % ends.size()];
      } else {
        out += c;
      }
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> ends;
  } cases[] = {
      {"LF", {"\n"}},
      {"CR LF", {"\r\n"}},
      {"CR", {"\r"}},
      {"mixed", {"\r\n", "\n", "\r"}},  // never a CR before an LF: that is one CR LF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = with_ends(c.ends);
    // Byte-by-byte feeding puts the CR and the LF of each CR LF in separate pieces. The reader
    // must remember the CR across pieces, or it would see a second, empty line and dispatch half
    // an event.
    for (const StreamOutcome& outcome : {run({body}), run_bytewise(body)}) {
      ASSERT_TRUE(outcome) << connector_error_text(outcome.error());
      EXPECT_EQ(outcome->answer, "Hello");
    }
  }
}

TEST(event_stream, surrogate_halves_join_across_deltas) {
  // kFffd is what every lone surrogate half must become. kGrin is the four-byte text expected when
  // the pair used below is joined.
  const std::string kFffd = "\xEF\xBF\xBD", kGrin = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::vector<std::string> deltas;  // JSON string contents, escapes as written
    std::string want;
  } cases[] = {
      {"pair split over two deltas", {"A", "x\\ud83d", "\\ude00y", "B"}, "Ax" + kGrin + "yB"},
      {"pair in one delta", {"\\ud83d\\ude00"}, kGrin},
      {"high half without its low", {"x\\ud83d", "y"}, "x" + kFffd + "y"},
      {"high half ends the stream", {"x\\ud83d"}, "x" + kFffd},
      {"low half alone", {"\\ude00y"}, kFffd + "y"},
      {"high half inside a delta", {"a\\ud83db"}, "a" + kFffd + "b"},
      {"two highs, the second joins", {"\\ud83d\\ud83d", "\\ude00"}, kFffd + kGrin},
      {"an empty delta between the halves", {"x\\ud83d", "", "\\ude00"}, "x" + kGrin},
  };
  // Each delta is sent as its own event. A high half that ends one delta is held until the next
  // delta's text begins: it joins with a low half there or becomes kFffd otherwise. An empty delta
  // leaves it pending.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces;
    for (const std::string& d : c.deltas) pieces.push_back(delta(d));
    pieces.push_back(kCompleted);
    auto outcome = run(pieces);
    ASSERT_TRUE(outcome) << connector_error_text(outcome.error());
    EXPECT_EQ(outcome->answer, c.want);
  }
  // A half outside the text stands alone, and its event is read all the same.
  auto stopped =
      run({delta("x\\ud83d"),
           "data: {\"type\":\"response.incomplete\",\"response\":{\"incomplete_details\":"
           "{\"reason\":\"r\\udc00\"}}}\n\n"});
  // The incomplete event ends the stream. The lone low half inside the reason becomes kFffd in the
  // error text. The high half still held from the delta goes into the partial answer as kFffd; it
  // does not join the reason's half.
  ASSERT_FALSE(stopped);
  EXPECT_EQ(connector_error_text(stopped.error()), "The answer stopped early: r" + kFffd);
  EXPECT_EQ(stopped.error().get<ConnectorError::StoppedEarly>()->partial_answer, "x" + kFffd);
}

TEST(event_stream, skips_what_is_no_usable_event) {
  // Every event before "ok" is dropped without error: bad JSON, a non-object, a non-string type,
  // an event kind the reader does not act on, a delta that is not a string, a line with no colon
  // and an unknown field name. The extra empty lines dispatch nothing.
  std::string body =
      "data: {not json\n\n"     // malformed
      "data: [1,2]\n\n"         // not an object
      "data: {\"type\":7}\n\n"  // type not a string
      "data: {\"type\":\"response.created\"}\n\n"
      "data: {\"type\":\"response.output_text.delta\",\"delta\":5}\n\n"
      "data\n"  // a 4-byte line
      "dat:\n"
      "\n\n" +
      delta("ok") + kCompleted;
  auto outcome = run({body});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "ok");
}

TEST(event_stream, completed_without_model_or_usage) {
  // With no response member the model comes back empty and usage is absent.
  auto outcome = run({"data: {\"type\":\"response.completed\"}\n\n"});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->model, "");
  EXPECT_FALSE(outcome->usage.has_value());
  // A usage of null is kept as a JSON null value, which differs from absent usage.
  auto null_usage =
      run({"data: {\"type\":\"response.completed\",\"response\":{\"usage\":null}}\n\n"});
  ASSERT_TRUE(null_usage);
  EXPECT_EQ(null_usage->usage, json::Value());
}

TEST(event_stream, endings_that_fail) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Kind kind;
    std::string display;
  };
  // A line end alone does not dispatch the completed event; it waits for an empty line, and finish
  // reports it as missing. Bad UTF-8 is a Network error, not Unexpected. An incomplete event
  // without a reason reports "incomplete". The usage-limit text appends the reader's request id.
  // An error event without an error member takes code and message from the top level, joined by a
  // space.
  const Case cases[] = {
      {"end without completed",
       {delta("lost")},
       Kind::Unexpected,
       "Unexpected response: stream ended without response.completed"},
      {"completed never closed by an empty line",
       {"data: {\"type\":\"response.completed\"}\n"},
       Kind::Unexpected,
       "Unexpected response: stream ended without response.completed"},
      {"bad UTF-8",
       {"data: {\"x\":\"\xFF\"}\n"},
       Kind::Network,
       "Network error: stream did not contain valid UTF-8"},
      {"incomplete with reason",
       {delta("part"),
        "data: {\"type\":\"response.incomplete\",\"response\":{\"incomplete_details\":{\"reason\":\"max_output_tokens\"}}}\n\n"},
       Kind::StoppedEarly,
       "The answer stopped early: max_output_tokens"},
      {"incomplete without details",
       {"data: {\"type\":\"response.incomplete\"}\n\n"},
       Kind::StoppedEarly,
       "The answer stopped early: incomplete"},
      {"failed",
       {"data: {\"type\":\"response.failed\",\"response\":{\"error\":{\"code\":\"subscription_sharing_usage_limit_exceeded\"}}}\n\n"},
       Kind::UsageLimit,
       "ChatGPT plan usage limit reached. Manage usage: " + std::string(USAGE_PAGE_URL) +
           " (request req-1)"},
      {"error event without error member",
       {"data: {\"type\":\"error\",\"code\":\"c\",\"message\":\"m\"}\n\n"},
       Kind::Unexpected,
       "Unexpected response: c m"},
      {"error event",
       {"data: {\"type\":\"error\",\"error\":{\"code\":\"subscription_sharing_user_unavailable\"}}\n\n"},
       Kind::Unavailable,
       "ChatGPT is temporarily unavailable (subscription_sharing_user_unavailable). Try again shortly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run(c.pieces);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), c.kind);
    EXPECT_EQ(connector_error_text(outcome.error()), c.display);
  }
}

TEST(event_stream, stopped_early_keeps_the_partial_answer) {
  auto outcome =
      run({delta("par") + delta("tial") + "data: {\"type\":\"response.incomplete\"}\n\n"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().get<ConnectorError::StoppedEarly>()->partial_answer, "partial");
}

TEST(event_stream, limits_bound_lines_data_and_answer) {
  // The error texts show the three limits are, in order, the longest line, the longest joined data
  // of one event and the longest answer: 64, 48 and 8 bytes here.
  StreamLimits small{64, 48, 8};
  std::string long_line = "data: " + std::string(100, 'x');
  // The line is 6 + 100 = 106 bytes and never ends. The limit must therefore trip on buffered
  // bytes: after the second piece, 106 exceeds 64.
  auto line = run({long_line.substr(0, 50), long_line.substr(50)}, small);  // never ends
  ASSERT_FALSE(line);
  EXPECT_EQ(connector_error_text(line.error()),
            "Unexpected response: event stream line longer than 64 bytes");
  auto data =
      run({"data: " + std::string(40, 'y') + "\ndata: " + std::string(40, 'y') + "\n"}, small);
  ASSERT_FALSE(data);
  EXPECT_EQ(connector_error_text(data.error()),
            "Unexpected response: event data longer than 48 bytes");
  StreamLimits short_answer{256, 256, 8};
  // 5 + 4 = 9 bytes exceeds 8, so the second delta fails. Below, exactly 8 bytes passes, so the
  // limit is inclusive.
  auto answer = run({delta("12345"), delta("6789")}, short_answer);
  ASSERT_FALSE(answer);
  EXPECT_EQ(connector_error_text(answer.error()),
            "Unexpected response: answer longer than 8 bytes");
  auto fits = run({delta("12345678"), "data: {\"type\":\"response.completed\"}\n\n"}, short_answer);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->answer, "12345678");
}

// A body that counts how many pieces were taken from it.
class CountingBody : public BodySource {
 public:
  // `reads` points at a counter owned by the test, which must outlive this body.
  CountingBody(std::vector<std::string> pieces, int* reads)
      : pieces_(std::move(pieces)), reads_(reads) {}
  Result<std::optional<std::string>, HttpError> next() override {
    ++*reads_;
    // Past the last piece, each call fails with a body error instead of reporting the end. Any
    // read beyond the scripted pieces therefore shows as a failure.
    if (index_ == pieces_.size()) return fail(HttpError{HttpErrorKind::Body, 0, std::nullopt});
    return std::optional<std::string>(pieces_[index_++]);
  }

 private:
  std::vector<std::string> pieces_;
  size_t index_ = 0;
  int* reads_;
};

TEST(event_stream, nothing_is_read_after_completed) {
  int reads = 0;
  HttpResponse response(
      200, {}, "u",
      std::make_unique<CountingBody>(
          std::vector<std::string>{delta("a"), kCompleted, delta("never")}, &reads));
  auto outcome = read_event_stream(response, std::nullopt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "a");
  // Only the delta and the completed event are read. The reader stops at completed and never pulls
  // the third piece.
  EXPECT_EQ(reads, 2);
}

TEST(event_stream, read_failure_is_a_network_error) {
  int reads = 0;
  HttpResponse response(
      200, {}, "u", std::make_unique<CountingBody>(std::vector<std::string>{delta("a")}, &reads));
  // The second read runs past the single piece. Its body error is reported as a Network error.
  auto outcome = read_event_stream(response, std::nullopt);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(connector_error_text(outcome.error()), "Network error: request or response body error");
}

}  // namespace
}  // namespace torv::chatgpt
