#pragma once
// An HttpClient for unit tests: canned answers per URL (query included, as the client would
// send it), taken in order, the last one repeated; every request is recorded.

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_client.hpp"

namespace tavex::test_support {

struct CannedResponse {
  uint16_t status = 200;
  platform::HttpHeaders headers;
  std::string body;
  // When set, get() fails with an http error of this text instead.
  std::string failure;
};

// A body served from memory in reads of at most `largest_read` bytes.
class MemoryBody final : public platform::HttpBody {
 public:
  explicit MemoryBody(std::string bytes, size_t largest_read = kBlockSize) : bytes_(std::move(bytes)), largest_(largest_read) {}
  Result<size_t> read(std::span<std::byte> buffer) override {
    const size_t n = std::min({buffer.size(), bytes_.size() - at_, largest_});
    std::copy_n(reinterpret_cast<const std::byte*>(bytes_.data() + at_), n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
  size_t largest_;
};

class FakeHttpClient final : public platform::HttpClient {
 public:
  // The URL with the query appended as "?name=value&..." (no encoding), as tests write it.
  static std::string full_url(const platform::HttpRequest& request) {
    std::string url = request.url;
    char separator = '?';
    for (const auto& [name, value] : request.query) {
      url += separator + name + "=" + value;
      separator = '&';
    }
    return url;
  }

  void answer(const std::string& url, std::vector<CannedResponse> responses) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::deque<CannedResponse>(responses.begin(), responses.end());
  }

  std::vector<platform::HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  Result<platform::HttpResponse> get(const platform::HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto found = answers_.find(full_url(request));
    if (found == answers_.end() || found->second.empty()) return fail(Error::http("no canned answer for " + full_url(request)));
    CannedResponse canned = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
    if (!canned.failure.empty()) return fail(Error::http(canned.failure));
    platform::HttpResponse response;
    response.status = canned.status;
    response.headers = canned.headers;
    response.body = std::make_unique<MemoryBody>(std::move(canned.body));
    return response;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<CannedResponse>> answers_;
  std::vector<platform::HttpRequest> requests_;
};

}  // namespace tavex::test_support
