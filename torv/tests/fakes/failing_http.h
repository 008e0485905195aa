#pragma once
// An HTTP client for connector tests that fails chosen requests as unanswered (as a
// refused connection or a time-out would) and passes the others to a real client.

#include <functional>
#include <set>

#include "torv-llm/chatgpt/transport/http.h"

namespace torv::fakes {

class FailingHttp : public chatgpt::HttpClient {
 public:
  // Fails the requests whose numbers (from 0, counted over all requests) are in `fail`.
  FailingHttp(const chatgpt::HttpClient& inner, std::set<int> fail)
      : inner_(inner), fail_(std::move(fail)) {}

  Result<chatgpt::HttpResponse, chatgpt::HttpError> send(
      const chatgpt::HttpRequest& request) const override {
    int number = count_++;
    if (fail_.count(number)) {
      return fail(chatgpt::HttpError{chatgpt::HttpErrorKind::Request, 0, request.url});
    }
    return inner_.send(request);
  }

  // Returns how many requests were made, failed ones included.
  int count() const { return count_; }

 private:
  const chatgpt::HttpClient& inner_;
  std::set<int> fail_;
  mutable int count_ = 0;
};

}  // namespace torv::fakes
