/*
 * Decodes the token endpoint's two JSON answers: each reader describes its record's fields to the
 * JSON reader and fills a struct by field index, the text parsers run a reader over a whole
 * document, and the response readers read the full HTTP body and turn a decode failure into an
 * HttpError of kind Decode. Fields absent from a token answer keep the defaults of TokenResponse.
 */
#include "torv-llm/chatgpt/issuer/token_messages.h"

#include "common/json/reader.h"

namespace torv::chatgpt {

namespace {

json::ReadResult<TokenResponse> read_token(json::Reader& r) {
  // The flags follow the field order and mark access_token as the only required field; the
  // callback's index follows the same order.
  static const json::RecordShape kShape{
      "TokenResponse",
      {"access_token", "refresh_token", "id_token", "token_type", "expires_in", "scope"},
      {true, false, false, false, false, false},
      6};
  TokenResponse t;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    switch (i) {
      case 0: {
        TORV_ASSIGN(t.access_token, r.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(t.refresh_token, r.optional_string());
        return {};
      }
      case 2: {
        TORV_ASSIGN(t.id_token, r.optional_string());
        return {};
      }
      case 3: {
        TORV_ASSIGN(t.token_type, r.string());
        return {};
      }
      case 4: {
        TORV_ASSIGN(t.expires_in, r.i64());
        return {};
      }
      // Index 5, the scope field.
      default: {
        TORV_ASSIGN(t.scope, r.optional_string());
        return {};
      }
    }
  }));
  return t;
}

json::ReadResult<OAuthErr> read_oauth(json::Reader& r) {
  static const json::RecordShape kShape{
      "OAuthErr", {"error", "error_description"}, {false, false}, 2};
  OAuthErr e;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    if (i == 0) {
      TORV_ASSIGN(e.error, r.string());
    } else {
      TORV_ASSIGN(e.error_description, r.optional_string());
    }
    return {};
  }));
  return e;
}

// Reads the whole body, then decodes it with `parse`; an undecodable body is the
// client's decoding failure (the reader's text stays inside).
template <class T, class Parse>
Result<T, HttpError> read_body_as(HttpResponse& response, Parse parse) {
  auto body = response.read_all();
  if (!body) return fail(std::move(body).error());
  auto value = parse(*body);
  // The parser's error is dropped here; the HttpError carries status 0 and no further detail.
  if (!value) return fail(HttpError{HttpErrorKind::Decode, 0, std::nullopt});
  return std::move(value).value();
}

}  // namespace

Result<TokenResponse> parse_token_response_text(std::string_view text) {
  return json::read_document<TokenResponse>(text, read_token);
}

Result<OAuthErr> parse_oauth_error_text(std::string_view text) {
  return json::read_document<OAuthErr>(text, read_oauth);
}

Result<TokenResponse, HttpError> read_token_response(HttpResponse& response) {
  return read_body_as<TokenResponse>(response, parse_token_response_text);
}

Result<OAuthErr, HttpError> read_oauth_error(HttpResponse& response) {
  return read_body_as<OAuthErr>(response, parse_oauth_error_text);
}

}  // namespace torv::chatgpt
