#pragma once
// A responder that keeps the one answer of a call and lets a test wait for it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/page_call.hpp"

namespace tavex {

struct CallAnswer {
  enum class Kind { Json, Bytes, Rejected };
  Kind kind;
  std::string text;
};

class RecordingResponder : public app::Responder {
 public:
  void answer_json(std::string compact_json) override { put({CallAnswer::Kind::Json, std::move(compact_json)}); }
  void answer_bytes(std::string bytes) override { put({CallAnswer::Kind::Bytes, std::move(bytes)}); }
  void reject(std::string text) override { put({CallAnswer::Kind::Rejected, std::move(text)}); }

  // The answer, waiting up to 10 s for a task's; nullopt when none came.
  std::optional<CallAnswer> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return answer_.has_value(); });
    return answer_;
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void put(CallAnswer answer) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (!answer_) answer_ = std::move(answer);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CallAnswer> answer_;
  int count_ = 0;
};

}  // namespace tavex
