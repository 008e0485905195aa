/*
 * Builds outgoing requests (GET, form POST, JSON POST, extra and bearer headers) and checks them
 * against the address rule: https to any host, plain http only to a loopback host. A response
 * keeps its status, head and URL and pulls its body from a BodySource piece by piece; read_all and
 * read_text gather the whole body under a byte limit. Bodies already in memory are wrapped in
 * FixedBody by make_response. HttpError turns into a text through description() and into a
 * ConnectorError through the to_*_error functions.
 */
#include "torv-llm/chatgpt/transport/http.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/sys/ip_address.h"
#include "common/text.h"

namespace torv::chatgpt {

namespace {

// The kinds' fixed descriptions, in the order of HttpErrorKind.
std::string_view kind_text(HttpErrorKind kind) {
  // Status has no fixed text here; description() builds its wording from the status code, so this
  // case falls through to the empty return.
  switch (kind) {
    case HttpErrorKind::Builder: return "builder error";
    case HttpErrorKind::Request: return "error sending request";
    case HttpErrorKind::Redirect: return "error following redirect";
    case HttpErrorKind::Body: return "request or response body error";
    case HttpErrorKind::Decode: return "error decoding response body";
    case HttpErrorKind::Upgrade: return "error upgrading connection";
    case HttpErrorKind::Status: break;
  }
  return "";
}

// A URL writes an IPv6 address in brackets.
bool is_loopback_ipv6_host(const std::string& host) {
  // Only the bracketed form counts: "[::1]" has its brackets removed and "::1" is checked, while a
  // bare "::1" is rejected at this step.
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  return sys::is_loopback_ipv6(host.substr(1, host.size() - 2));
}

bool is_loopback_host(const std::string& host) {
  // Only "localhost" is compared case-insensitively ("LocalHost" matches); numeric hosts go to the
  // IPv4 and bracketed IPv6 checks.
  return text::ascii_lower(host) == "localhost" || sys::is_loopback_ipv4(host) ||
         is_loopback_ipv6_host(host);
}

// Reads one part of a parsed address; none when the part is missing.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // libcurl allocates the returned text, so it is copied and then released with curl_free; an
  // error or a null value both mean the part is missing.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// A body that is already in memory.
class FixedBody : public BodySource {
 public:
  explicit FixedBody(std::string body) : body_(std::move(body)) {}
  Result<std::optional<std::string>, HttpError> next() override {
    // Hands out the whole body once and then reports the end; an empty body reports the end at
    // once instead of giving an empty piece.
    if (done_ || body_.empty()) return std::optional<std::string>();
    done_ = true;
    return std::optional<std::string>(std::move(body_));
  }

 private:
  std::string body_;
  bool done_ = false;
};

// RFC 9110 section 15, with the WebDAV (RFC 4918, 5842), RFC 6585, RFC 7538 and
// RFC 2324 additions; the names are the long-established ones.
constexpr std::pair<int, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string status_with_reason(int status) {
  // An unlisted code keeps its number with a placeholder: 404 gives "404 Not Found", 299 gives
  // "299 <unknown status code>".
  std::string_view phrase = reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::string HttpError::description() const {
  if (kind == HttpErrorKind::Redirect && status != 0) {
    std::string out = "redirect not followed: " + std::to_string(status);
    if (location) out += " to " + *location;
    return out;
  }
  std::string out;
  if (kind == HttpErrorKind::Status) {
    // Every status outside 400–499 is worded as a server error.
    out = status >= 400 && status <= 499 ? "HTTP status client error ("
                                         : "HTTP status server error (";
    out += std::to_string(status);
    std::string_view phrase = reason_phrase(status);
    if (!phrase.empty()) {
      out += ' ';
      out += phrase;
    }
    out += ')';
  } else {
    out = kind_text(kind);
  }
  // For example, a Status error for 429 that has a URL reads "HTTP status client error (429 Too
  // Many Requests) for url (...)".
  if (url) out += " for url (" + *url + ")";
  return out;
}

std::string_view reason_phrase(int status) {
  // A linear scan of the table; an unknown code gives the empty string, which the callers above
  // test for.
  for (const auto& [code, phrase] : kReasons) {
    if (code == status) return phrase;
  }
  return "";
}

ConnectorError to_network_error(HttpError error) {
  return ConnectorError::Network{error.description()};
}

ConnectorError to_unexpected_error(HttpError error) {
  return ConnectorError::Unexpected{error.description()};
}

ConnectorError to_send_error(HttpError error) {
  // A redirect is not a network failure, so it becomes Unexpected; every other kind becomes
  // Network.
  if (error.kind == HttpErrorKind::Redirect) return to_unexpected_error(std::move(error));
  return to_network_error(std::move(error));
}

std::string form_encode(const FormFields& fields) {
  static const char kHex[] = "0123456789ABCDEF";
  auto append = [](std::string& out, std::string_view s) {
    for (unsigned char c : s) {
      // Letters, digits and "*-._" are kept, a space becomes '+', and every other byte becomes %XX
      // in uppercase hex; for example "a b&c" becomes "a+b%26c" (0x26 gives high nibble 2 and low
      // nibble 6).
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '*' || c == '-' || c == '.' || c == '_';
      if (keep) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    // Pairs are joined with '&' in the order given; repeated names are written as many times as
    // they occur.
    if (!out.empty()) out += '&';
    append(out, name);
    out += '=';
    append(out, value);
  }
  return out;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest HttpRequest::post_form(std::string url, const FormFields& fields) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = form_encode(fields);
  return request;
}

HttpRequest HttpRequest::post_json(std::string url, std::string json) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(json);
  return request;
}

// Appends rather than replaces, so calling it twice sends two Authorization headers; it returns
// the request so calls can be chained.
HttpRequest& HttpRequest::bearer(std::string_view token) {
  headers.push_back({"Authorization", "Bearer " + std::string(token)});
  return *this;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Result<void, HttpError> check_url(const std::string& url) {
  // Every rejection, including a parse failure, is reported as the same Builder error naming the
  // URL.
  HttpError builder{HttpErrorKind::Builder, 0, url};
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return fail(builder);
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return fail(builder);
  }
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  // An address with no scheme or an empty host is refused before the scheme rule is applied.
  if (!scheme || !host || host->empty()) return fail(builder);
  if (*scheme == "https") return {};
  if (*scheme == "http" && is_loopback_host(*host)) return {};
  return fail(builder);
}

bool is_allowed_url(const std::string& url) { return check_url(url).has_value(); }

// Looks only at the host and ignores the scheme; an address that will not parse counts as not
// loopback. The curl transport uses it to bypass proxies.
bool is_loopback_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  return host && is_loopback_host(*host);
}

HttpResponse::HttpResponse(int status, std::vector<HttpHeader> headers, std::string url,
                           std::unique_ptr<BodySource> body)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)), body_(std::move(body)) {}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Names are compared case-insensitively, and the first matching header wins.
  std::string wanted = text::ascii_lower(name);
  for (const auto& h : headers_) {
    if (text::ascii_lower(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

Result<std::optional<std::string>, HttpError> HttpResponse::read_chunk() {
  // A response built without a body source behaves as if it had an empty body.
  if (!body_) return std::optional<std::string>();
  return body_->next();
}

Result<std::string, HttpError> HttpResponse::read_all(std::size_t limit) {
  HttpError too_long{HttpErrorKind::Body, 0, url_};
  // An announced length above the limit, or too large for 64 bits, fails before any byte is read;
  // for example a limit of 1000 with Content-Length "5000". A value that does not parse is
  // ignored, because the loop below still counts the bytes.
  if (auto length = header("Content-Length")) {
    std::uint64_t announced = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    bool overflow = ec == std::errc::result_out_of_range;
    if (overflow ||
        (ec == std::errc() && end == length->data() + length->size() && announced > limit)) {
      return fail(too_long);
    }
  }
  // Marks the start of a whole-body read; the curl transfer sets its body deadline at this point.
  if (body_) body_->start_whole_read();
  std::string out;
  while (true) {
    auto piece = read_chunk();
    if (!piece) return fail(std::move(piece).error());
    if (!piece->has_value()) return out;
    // Compares against the room left rather than the sum, so the sum cannot overflow; out never
    // grows past limit, so the subtraction stays valid. For example, with a limit of 10, 8 bytes
    // held and a 3-byte piece, 3 > 2 and the read fails.
    if ((*piece)->size() > limit - out.size()) return fail(too_long);
    out += **piece;
  }
}

Result<std::string, HttpError> HttpResponse::read_text(std::size_t limit) {
  auto body = read_all(limit);
  // Read errors pass through unchanged; a body that is not valid UTF-8 is returned with its bad
  // sequences replaced.
  if (!body) return body;
  if (text::is_valid_utf8(*body)) return body;
  return text::lossy_utf8(*body);
}

HttpError HttpResponse::status_error() const {
  // Carries the status and URL so that description() can give the client or server wording.
  return HttpError{HttpErrorKind::Status, status_, url_};
}

HttpResponse make_response(int status, std::string url, std::string body,
                           std::vector<HttpHeader> headers) {
  // Lets a response be built from a body already in memory; the body is handed out as a single
  // piece.
  return HttpResponse(status, std::move(headers), std::move(url),
                      std::make_unique<FixedBody>(std::move(body)));
}

}  // namespace torv::chatgpt
