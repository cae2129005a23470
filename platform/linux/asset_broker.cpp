/*
 * Runs a background thread that listens on an abstract Unix seqpacket socket with a random name.
 * It answers each connection from the same user with either an error text or a granted message
 * that carries an open file descriptor. start creates the socket and a wake pipe and then launches
 * run; the destructor writes to the pipe to stop the loop and joins the thread. export_to_children
 * puts the socket name and the GStreamer settings into the environment that child processes
 * inherit. Connections are answered one at a time on the broker thread.
 */
#include "platform/linux/asset_broker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/web/asset_serving.hpp"
#include "platform/linux/asset_broker_client.hpp"

namespace tavex::platform {
namespace {

std::unexpected<Error> failure(std::string_view what) {
  return fail(Error::io_message(fmt::format("{}: {}", what, std::strerror(errno))));
}

// 16 bytes from getrandom become 32 hex digits after the prefix; a short read fails instead of
// giving a shorter name.
Result<std::string> random_name() {
  std::array<unsigned char, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return failure("random name");
  std::string name = "tavex-asset-";
  for (const unsigned char b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

// SO_PEERCRED gives the connecting process's credentials; connections whose uid differs from this
// process's effective uid get no answer.
bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
}

// The text is always sent; when fd >= 0 the descriptor goes along as SCM_RIGHTS ancillary data,
// and the receiver gets its own descriptor for the same open file.
void send_answer(int connection, std::string_view text, int fd = -1) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  // The alignment is needed because the CMSG macros treat this buffer as a cmsghdr.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  // A peer that has gone is no concern of the broker.
  (void)::sendmsg(connection, &message, MSG_NOSIGNAL);
}

}  // namespace

Result<std::unique_ptr<AssetBroker>> AssetBroker::start(std::shared_ptr<const AssetScope> scope) {
  auto name = random_name();
  if (!name) return fail(std::move(name).error());
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // sun_path[0] is left zero by the initialiser, which makes the name abstract: no file is
  // created, and the name goes away with the socket. length counts the leading zero and the name
  // bytes, with no terminator.
  std::memcpy(where.sun_path + 1, name->data(), name->size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());

  // SEQPACKET keeps message boundaries, so one recv reads exactly one request.
  UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!listener) return failure("asset broker socket");
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&where), length) != 0) return failure("asset broker bind");
  if (::listen(listener.get(), 16) != 0) return failure("asset broker listen");
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return failure("asset broker pipe");
  std::unique_ptr<AssetBroker> broker(
      new AssetBroker(std::move(scope), std::move(*name), std::move(listener), UniqueFd(wake[0]), UniqueFd(wake[1])));
  // The thread gets a raw pointer only after the broker is fully built, and the destructor joins
  // it, so the pointer is never used after the members are destroyed.
  broker->thread_ = std::thread([raw = broker.get()] { raw->run(); });
  return broker;
}

AssetBroker::AssetBroker(std::shared_ptr<const AssetScope> scope, std::string name, UniqueFd listener,
                         UniqueFd wake_read, UniqueFd wake_write)
    : scope_(std::move(scope)),
      name_(std::move(name)),
      listener_(std::move(listener)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {}

// One byte on the pipe wakes poll, and run returns on any event from the pipe.
AssetBroker::~AssetBroker() {
  const char stop = 1;
  (void)::write(wake_write_.get(), &stop, 1);
  if (thread_.joinable()) thread_.join();
}

void AssetBroker::export_to_children(const std::filesystem::path& plugin_folder) const {
  std::string plugin_path = plugin_folder.string();
  // Any earlier non-empty GST_PLUGIN_PATH is appended after the plugin folder, so "/opt/p" with an
  // earlier "/usr/lib/gst" gives "/opt/p:/usr/lib/gst".
  if (const char* earlier = ::getenv("GST_PLUGIN_PATH"); earlier && *earlier) plugin_path += fmt::format(":{}", earlier);
  ::setenv("GST_PLUGIN_PATH", plugin_path.c_str(), 1);
  ::setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "asset", 1);
  ::setenv(kAssetBrokerVariable, name_.c_str(), 1);
}

void AssetBroker::run() {
  std::array<pollfd, 2> watched{{{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
  while (true) {
    // A timeout of -1 waits with no limit; an interrupted poll is retried, and any other error
    // ends the thread.
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal is checked before accepting, so a pending wake ends the loop even while
    // connections are waiting.
    if (watched[1].revents != 0) return;
    // UniqueFd closes the connection once it has been answered; a failed accept is skipped.
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) answer(connection.get());
  }
}

void AssetBroker::answer(int connection) const {
  if (!same_user(connection)) return;
  // The two-second receive and send limits bound how long one connection can hold the single
  // broker thread.
  const timeval limit{2, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

  // The buffer is one byte longer than the limit, so an overlong seqpacket message comes back
  // truncated with n above the limit and can be refused, not served cut short.
  std::vector<char> request(kMaxAssetAddress + 1);
  ssize_t n;
  do {
    n = ::recv(connection, request.data(), request.size(), 0);
  } while (n < 0 && errno == EINTR);
  // 0 means the peer closed without sending; a receive error gets no answer.
  if (n <= 0) return;
  if (static_cast<size_t>(n) > kMaxAssetAddress) return send_answer(connection, "refused: the address is too long");
  const std::string_view address(request.data(), static_cast<size_t>(n));

  auto opened = open_asset(*scope_, address);
  if (!opened) return send_answer(connection, opened.error().display());
  // The descriptor is sent while opened still holds it; the broker's own copy closes when opened
  // goes out of scope.
  send_answer(connection, kAssetGranted, opened->fd.get());
}

}  // namespace tavex::platform
