#pragma once
// The shell's side of the asset broker (see asset_broker_client.hpp): a thread that answers the
// media elements of the web view's processes with open descriptors of the files that the asset
// scope serves. Only a peer running under the shell's own user is answered; any other peer is
// dropped without an answer.
//
// Threads: start() and the destructor on one thread; the broker's own thread answers one
// connection at a time, each bounded by a 2 s send and receive time-out.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/base/error.hpp"
#include "core/base/unique_fd.hpp"
#include "core/web/asset_scope.hpp"

namespace tavex::platform {

class AssetBroker {
 public:
  // Listens on a fresh abstract socket with a random name and starts answering; an io error
  // naming the step and the system's reason when it cannot.
  static Result<std::unique_ptr<AssetBroker>> start(std::shared_ptr<const AssetScope> scope);
  // Stops answering and waits for the broker's thread.
  ~AssetBroker();
  AssetBroker(const AssetBroker&) = delete;
  AssetBroker& operator=(const AssetBroker&) = delete;

  // The socket's name, as the child processes find it in TAVEX_ASSET_BROKER.
  const std::string& socket_name() const { return name_; }

  // Sets, for every child process started from now on, the variables that let the web view's
  // media pipeline load "asset" addresses through the element in `plugin_folder`: the broker's
  // name, GST_PLUGIN_PATH (the folder put first) and WEBKIT_GST_ALLOWED_URI_PROTOCOLS=asset.
  // Changes the process environment: call it on the main thread before the web view starts.
  void export_to_children(const std::filesystem::path& plugin_folder) const;

 private:
  AssetBroker(std::shared_ptr<const AssetScope> scope, std::string name, UniqueFd listener, UniqueFd wake_read,
              UniqueFd wake_write);
  void run();
  void answer(int connection) const;

  std::shared_ptr<const AssetScope> scope_;
  std::string name_;
  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::thread thread_;
};

}  // namespace tavex::platform
