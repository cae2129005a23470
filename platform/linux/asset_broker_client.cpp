/*
 * Connects to the shell's broker over an abstract sequenced-packet socket, sends the address as
 * one message and reads one reply that may carry a descriptor. The reply's text decides the
 * result. Exactly "ok" together with a descriptor yields the file. Any other text becomes an io
 * error carrying that text, and a closed or reset connection becomes the fixed dropped-connection
 * text.
 */
#include "platform/linux/asset_broker_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstddef>
#include <cerrno>
#include <cstring>

namespace tavex::platform {
namespace {

constexpr std::string_view kDropped = "the asset broker closed the connection without an answer";

std::unexpected<Error> failure_text(std::string_view text) { return fail(Error::io_message(std::string(text))); }

// The step that failed and the system's reason.
std::unexpected<Error> failure(std::string_view what) { return failure_text(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

Result<UniqueFd> request_asset_file(std::string_view socket_name, std::string_view address) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // The abstract namespace: a leading NUL byte, then the name (not NUL-terminated).
  if (socket_name.empty() || socket_name.size() + 1 > sizeof(where.sun_path)) {
    return failure_text("the asset broker's name is not usable");
  }
  std::memcpy(where.sun_path + 1, socket_name.data(), socket_name.size());
  // The length counts the leading NUL and the name's bytes, with no terminator: a 5-byte name
  // gives offsetof(sun_path) + 6.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());

  UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket) return failure("asset broker socket");
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    return failure("asset broker unreachable");
  }
  // MSG_NOSIGNAL keeps a broker that already closed from raising SIGPIPE; the send then fails with
  // EPIPE and is reported as the dropped text.
  if (::send(socket.get(), address.data(), address.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(address.size())) {
    if (errno == EPIPE || errno == ECONNRESET) return failure_text(kDropped);
    return failure("asset broker request");
  }

  std::array<char, 1024> text{};
  iovec part{text.data(), text.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t n;
  do {
    // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives; an interrupted
    // wait is simply retried.
    n = ::recvmsg(socket.get(), &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  // A broker that drops the connection unread resets it, before or after the request was sent.
  if (n < 0 && errno == ECONNRESET) n = 0;
  if (n < 0) return failure("asset broker answer");

  UniqueFd file;
  // Only an SCM_RIGHTS header holding exactly one descriptor is taken; other control data is
  // passed over.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
      file.reset(fd);
    }
  }
  const std::string_view answer(text.data(), static_cast<size_t>(n));
  if (answer == kAssetGranted) {
    if (file) return file;
    return failure_text("the asset broker sent no descriptor");
  }
  // An empty reply, including a reset turned into zero above, is reported as the dropped text
  // rather than as an empty refusal.
  if (n == 0) return failure_text(kDropped);
  return failure_text(answer);
}

}  // namespace tavex::platform
