/*
 * Holds each read of one file with a fanotify permission event: a listener thread waits the given
 * delay for each read, then allows it, or denies it from the failing_from-th read on. An eventfd
 * tells the thread to stop; from then on it answers queued reads at once and ends on the first
 * empty read. When the fanotify group or mark cannot be made, no thread starts and nothing is
 * held.
 */
#include "tests/support/slow_reads.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tavex {

SlowReads::SlowReads(const std::filesystem::path& file, std::chrono::milliseconds delay, size_t failing_from)
    : delay_(delay),
      failing_from_(failing_from),
      listener_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC)),
      stop_(::eventfd(0, EFD_CLOEXEC)) {
  if (listener_ && ::fanotify_mark(listener_.get(), FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
    listener_.reset();
  }
  if (listener_) thread_ = std::thread([this] { listen(); });
}

SlowReads::~SlowReads() {
  const eventfd_t one = 1;
  (void)::write(stop_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  // Closing the group lets any read that it still holds go on.
  listener_.reset();
}

void SlowReads::listen() {
  alignas(fanotify_event_metadata) std::array<char, 4096> events{};
  bool stopping = false;
  while (true) {
    std::array<pollfd, 2> watched{{{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}}};
    // While stopping, poll returns at once, so the loop drains the queued events and the
    // nonblocking read ends it once none remain.
    if (::poll(watched.data(), watched.size(), stopping ? 0 : -1) < 0 && errno != EINTR) return;
    if (watched[1].revents != 0) stopping = true;
    const ssize_t n = ::read(listener_.get(), events.data(), events.size());
    if (n <= 0) {
      if (stopping) return;
      continue;
    }
    auto* event = reinterpret_cast<const fanotify_event_metadata*>(events.data());
    for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      if (event->fd < 0) continue;
      // Counts from 1, so failing_from 3 allows reads 1 and 2 and denies every read from the third
      // on.
      const size_t count = ++reads_;
      // The delay ends early when the test stops: no read stays held past it.
      if (!stopping) {
        pollfd stop{stop_.get(), POLLIN, 0};
        if (::poll(&stop, 1, static_cast<int>(delay_.count())) > 0) stopping = true;
      }
      const fanotify_response answer{event->fd, static_cast<__u32>(count >= failing_from_ ? FAN_DENY : FAN_ALLOW)};
      (void)::write(listener_.get(), &answer, sizeof answer);
      ::close(event->fd);
    }
  }
}

}  // namespace tavex
