// The written and read forms of the store's two records.

#include "torv-llm/chatgpt/store/store.h"

#include <utility>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace torv::chatgpt {

namespace {

// Builds the written form: one field per line, two-space indent, field order kept.
class RecordWriter {
 public:
  // Writes the key, then the value as a JSON string literal escaped by the json writer.
  void string(std::string_view key, std::string_view value) {
    key_(key);
    json::append_string(out_, value);
  }
  void optional(std::string_view key, const std::optional<std::string>& value) {
    // An absent value is still written, as null, so every key appears in every record.
    if (value) return string(key, *value);
    key_(key);
    out_ += "null";
  }
  void boolean(std::string_view key, bool value) {
    key_(key);
    out_ += value ? "true" : "false";
  }
  void integer(std::string_view key, std::int64_t value) {
    key_(key);
    out_ += std::to_string(value);
  }
  void strings(std::string_view key, const std::vector<std::string>& values) {
    key_(key);
    // An empty list is written inline as "[]". Otherwise each element goes on its own line at four
    // spaces, with the closing bracket back at two; for example {"a","b"} gives "[\n    \"a\",\n
    // \"b\"\n  ]".
    if (values.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[";
    for (size_t i = 0; i < values.size(); ++i) {
      out_ += i ? ",\n    " : "\n    ";
      json::append_string(out_, values[i]);
    }
    out_ += "\n  ]";
  }
  // Only callable on an rvalue, because it moves the buffer out; the object is closed with no
  // final line feed.
  std::string finish() && {
    out_ += "\n}";
    return std::move(out_);
  }

 private:
  void key_(std::string_view key) {
    // An empty buffer marks the first field: it opens the object, and every later field is
    // preceded by a comma and a new line.
    out_ += out_.empty() ? "{\n  " : ",\n  ";
    json::append_string(out_, key);
    out_ += ": ";
  }
  std::string out_;
};

json::ReadResult<HostRecord> read_host_fields(json::Reader& r) {
  // Only ext_agent_host_id is required; the other four fields may be left out.
  static const json::RecordShape kShape{
      "HostRecord",
      {"ext_agent_host_id", "client_id", "subject", "email", "plan_welcome_shown"},
      {true, false, false, false, false},
      4};
  HostRecord h;
  // The callback receives a field's index into kShape's name list, and the switch maps that index
  // to the member; default stands for index 4, plan_welcome_shown.
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    switch (i) {
      case 0: {
        TORV_ASSIGN(h.ext_agent_host_id, r.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(h.client_id, r.optional_string());
        return {};
      }
      case 2: {
        TORV_ASSIGN(h.subject, r.optional_string());
        return {};
      }
      case 3: {
        TORV_ASSIGN(h.email, r.optional_string());
        return {};
      }
      default: {
        TORV_ASSIGN(h.plan_welcome_shown, r.boolean());
        return {};
      }
    }
  }));
  return h;
}

// Appends each element as a string to `scopes` without clearing it first; here it always starts
// from an empty Credentials.
json::ReadStatus read_scopes(json::Reader& r, std::vector<std::string>& scopes) {
  return r.array([&]() -> json::ReadStatus {
    TORV_ASSIGN(std::string scope, r.string());
    scopes.push_back(std::move(scope));
    return {};
  });
}

json::ReadResult<Credentials> read_credentials_fields(json::Reader& r) {
  // Only email and refresh_token may be left out; the other eleven fields are required.
  static const json::RecordShape kShape{
      "Credentials",
      {"email", "issuer", "subject", "client_id", "ext_agent_host_id", "id_token", "access_token",
       "refresh_token", "token_type", "expires_in", "scopes", "saved_at", "expires_at"},
      {false, true, true, true, true, true, true, false, true, true, true, true, true},
      13};
  Credentials c;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    switch (i) {
      case 0: {
        TORV_ASSIGN(c.email, r.optional_string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(c.issuer, r.string());
        return {};
      }
      case 2: {
        TORV_ASSIGN(c.subject, r.string());
        return {};
      }
      case 3: {
        TORV_ASSIGN(c.client_id, r.string());
        return {};
      }
      case 4: {
        TORV_ASSIGN(c.ext_agent_host_id, r.string());
        return {};
      }
      case 5: {
        TORV_ASSIGN(c.id_token, r.string());
        return {};
      }
      case 6: {
        TORV_ASSIGN(c.access_token, r.string());
        return {};
      }
      case 7: {
        TORV_ASSIGN(c.refresh_token, r.optional_string());
        return {};
      }
      case 8: {
        TORV_ASSIGN(c.token_type, r.string());
        return {};
      }
      case 9: {
        TORV_ASSIGN(c.expires_in, r.i64());
        return {};
      }
      // Scopes are a list of strings, so they are read by the array reader instead of a single
      // value.
      case 10: return read_scopes(r, c.scopes);
      case 11: {
        TORV_ASSIGN(c.saved_at, r.i64());
        return {};
      }
      default: {
        TORV_ASSIGN(c.expires_at, r.i64());
        return {};
      }
    }
  }));
  return c;
}

}  // namespace

// Fields are written in the same order as the names in read_host_fields' shape, so the written
// text reads back in that order.
std::string write_host_record(const HostRecord& record) {
  RecordWriter w;
  w.string("ext_agent_host_id", record.ext_agent_host_id);
  w.optional("client_id", record.client_id);
  w.optional("subject", record.subject);
  w.optional("email", record.email);
  w.boolean("plan_welcome_shown", record.plan_welcome_shown);
  return std::move(w).finish();
}

// Optional fields are written as null when absent, and the order matches read_credentials_fields'
// shape.
std::string write_credentials(const Credentials& record) {
  RecordWriter w;
  w.optional("email", record.email);
  w.string("issuer", record.issuer);
  w.string("subject", record.subject);
  w.string("client_id", record.client_id);
  w.string("ext_agent_host_id", record.ext_agent_host_id);
  w.string("id_token", record.id_token);
  w.string("access_token", record.access_token);
  w.optional("refresh_token", record.refresh_token);
  w.string("token_type", record.token_type);
  w.integer("expires_in", record.expires_in);
  w.strings("scopes", record.scopes);
  w.integer("saved_at", record.saved_at);
  w.integer("expires_at", record.expires_at);
  return std::move(w).finish();
}

Result<HostRecord> read_host_record(std::string_view text) {
  // The document reader parses the text and hands the reader to the field function, which returns
  // the filled record.
  return json::read_document<HostRecord>(text, read_host_fields);
}

Result<Credentials> read_credentials(std::string_view text) {
  return json::read_document<Credentials>(text, read_credentials_fields);
}

}  // namespace torv::chatgpt
