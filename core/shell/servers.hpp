#pragma once
// The saved servers (servers.json) and their URL rules: the origin of a URL, and the check that
// a URL may be fetched (https, or http to a loopback host in a development build, and one of the
// saved origins).
//
// Threads: SavedServers keeps its list behind the lock "servers", held for one operation; a save
// takes "origins" for writing while it holds "servers", so "servers" always comes first.
// check_url takes "origins" for reading only. Any thread may call every function here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/base/named_lock.hpp"

namespace tavex {

// The saved servers' origins, one per saved server in list order, duplicates kept. Held by the
// server list (which rewrites it) and by the download engine (which reads it).
using OriginList = NamedRwLock<std::vector<std::string>>;

struct Server {
  std::string id;
  std::string origin;  // by servers::origin_of
  std::string path;    // begins and ends with "/"
  std::string name;
  bool current = false;

  bool operator==(const Server&) const = default;
};

struct ServerList {
  std::filesystem::path file;  // "servers.json" in the data folder
  std::vector<Server> servers;  // in saved order
};

// The saved servers with the shared origins list that every save rebuilds.
class SavedServers {
 public:
  // The list as loaded; the origins list starts with the origin of each server, in order.
  explicit SavedServers(ServerList list);
  SavedServers(const SavedServers&) = delete;
  SavedServers& operator=(const SavedServers&) = delete;

  // The origins list, for the download engine's URL check.
  const std::shared_ptr<OriginList>& origins() const { return origins_; }

  // A copy of the servers in saved order.
  std::vector<Server> list();

  // server_save: refused "not a URL: {}" or "only https URLs are fetched: {}" (the URL as given),
  // then refused "a server needs an instance id"; otherwise the new server, current, takes the
  // place of the first with its id or is appended, and the list is saved. A failed save keeps the
  // change in memory.
  Result<Server> save_server(bool dev, std::string_view id, std::string_view url, std::string_view name);
  // server_select: not_found "server {}" when no server has the id; otherwise only the servers
  // with that id become current, the list is saved and the first current one is answered.
  Result<Server> select_server(std::string_view id);
  // server_remove: every server with the id goes (none is no error); the list is saved anyway.
  Result<void> remove_server(std::string_view id);

 private:
  friend struct CoreProbe;
  // Replaces the origins list with the servers' origins, then writes servers.json whole through
  // its temporary file. A failed write is io (also a full disk); the origins stay replaced.
  Result<void> save(const ServerList& list);

  const std::shared_ptr<OriginList> origins_;
  NamedLock<ServerList> list_{"servers"};
};

namespace servers {

// Lower-cased scheme, "://" and lower-cased authority, with ":80" (http) or ":443" (https)
// dropped unless it follows a bracketed IPv6 host; nullopt when the text has no "://", an
// empty or non-scheme text before it, an empty authority, or an authority holding '@'.
std::optional<std::string> origin_of(std::string_view url);

// Refused "not a URL: {}", "only https URLs are fetched: {}" or "URL outside the saved
// servers: {}", each naming the URL as given; success when the origin is in `origins`.
Result<void> check_url(const std::shared_ptr<OriginList>& origins, bool dev, std::string_view url);

// The base path of a URL: the text after its authority, cut at the first '?' or '#', without
// trailing '/', then one '/' appended. "/" when there is none; case and escapes stay.
std::string path_of(std::string_view url);

// The saved servers from the text of servers.json: an object holding "servers" once, an array of
// objects holding "id", "origin", "name" and "current" once ("path" may be missing and then is
// "/"). Other members are ignored; stored values are taken as they are. Every fault is json.
Result<std::vector<Server>> parse_servers(std::string_view text);
// The setup step's read: a missing file is the empty list; an unreadable one is io.
Result<std::vector<Server>> load_servers(const std::filesystem::path& file);

// A Server as the page sees it: the five keys in field order.
json::Ordered server_json(const Server& server);
// The text of servers.json: indented by two spaces, "servers": [] on one line when empty.
Result<std::string> servers_json(const std::vector<Server>& servers);

}  // namespace servers
}  // namespace tavex
