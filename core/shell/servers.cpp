/*
 * Keeps the saved server list and its file, and holds the URL rules that decide which origins
 * exist and which URLs may be fetched. SavedServers guards the list with one lock and mirrors each
 * server's origin, in order, into a separate shared list under its own lock. Every change runs
 * inside the list lock and ends in save, which rewrites the mirror first and then the whole file.
 * parse_servers and servers_json are the file's read and write forms.
 */
#include "core/shell/servers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/files/state_file.hpp"
#include "core/text/ascii.hpp"

namespace tavex {
namespace servers {
namespace {

constexpr std::string_view kSchemeMark = "://";

// The text after "://" up to the first '/', '?' or '#', and what follows it; nullopt without "://".
struct UrlSplit {
  std::string_view scheme;
  std::string_view authority;
  // This part is empty or starts with '/', '?' or '#'.
  std::string_view after;
};

std::optional<UrlSplit> split_url(std::string_view url) {
  const size_t mark = url.find(kSchemeMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(mark + kSchemeMark.size());
  // find_first_of answers npos when none of the characters occurs; min turns that into the end, so
  // the authority is then all of the rest.
  const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  return UrlSplit{url.substr(0, mark), rest.substr(0, end), rest.substr(end)};
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

std::string_view default_port_suffix(std::string_view scheme) {
  if (scheme == "http") return ":80";
  if (scheme == "https") return ":443";
  return {};
}

bool is_loopback_host(std::string_view host) {
  for (std::string_view name : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (host == name) return true;
    if (host.starts_with(name) && host.size() > name.size() && host[name.size()] == ':') return true;
  }
  return false;
}

std::vector<std::string> origins_in_order(const std::vector<Server>& servers) {
  std::vector<std::string> origins;
  origins.reserve(servers.size());
  for (const Server& server : servers) origins.push_back(server.origin);
  return origins;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  const std::optional<UrlSplit> split = split_url(url);
  if (!split || split->scheme.empty() || !std::ranges::all_of(split->scheme, is_scheme_char)) return std::nullopt;
  if (split->authority.empty() || split->authority.find('@') != std::string_view::npos) return std::nullopt;

  const std::string lower_scheme = ascii_lower(split->scheme);
  std::string lower_authority = ascii_lower(split->authority);
  const std::string_view suffix = default_port_suffix(lower_scheme);
  if (!suffix.empty() && lower_authority.ends_with(suffix) &&
      !lower_authority.ends_with(fmt::format("]{}", suffix))) {
    lower_authority.resize(lower_authority.size() - suffix.size());
  }
  return fmt::format("{}{}{}", lower_scheme, kSchemeMark, lower_authority);
}

Result<void> check_url(const std::shared_ptr<OriginList>& origins, bool dev, std::string_view url) {
  const std::optional<std::string> origin = origin_of(url);
  if (!origin) return fail(Error::refused(fmt::format("not a URL: {}", url)));
  // The origin's scheme holds no ':' or '/', so this finds the mark right after it.
  const size_t mark = origin->find(kSchemeMark);
  const std::string_view scheme = std::string_view(*origin).substr(0, mark);
  const std::string_view host = std::string_view(*origin).substr(mark + kSchemeMark.size());
  const bool loopback_http = dev && scheme == "http" && is_loopback_host(host);
  if (scheme != "https" && !loopback_http) {
    return fail(Error::refused(fmt::format("only https URLs are fetched: {}", url)));
  }
  // The read lock on "origins" lasts only for this lookup.
  const bool saved = [&] {
    auto list = origins->read();
    return std::ranges::find(*list, *origin) != list->end();
  }();
  if (!saved) return fail(Error::refused(fmt::format("URL outside the saved servers: {}", url)));
  return {};
}

std::string path_of(std::string_view url) {
  const std::optional<UrlSplit> split = split_url(url);
  std::string_view path = split ? split->after : std::string_view();
  path = path.substr(0, path.find_first_of("?#"));
  while (path.ends_with('/')) path.remove_suffix(1);
  return fmt::format("{}/", path);
}

Result<std::vector<Server>> parse_servers(std::string_view text) {
  TAVEX_TRY(json::Value root, json::parse(text));
  TAVEX_TRY(json::Record file, json::Record::open(root, "struct ServersFile", {"servers"}));
  TAVEX_TRY(const json::Value* list, file.required("servers"));
  if (list->kind != json::Value::Kind::Array) return fail(json::invalid_type(*list, "a sequence"));
  std::vector<Server> servers;
  servers.reserve(list->items.size());
  for (const json::Value& item : list->items) {
    TAVEX_TRY(json::Record record,
              json::Record::open(item, "struct Server", {"id", "origin", "path", "name", "current"}));
    Server server;
    TAVEX_TRY(server.id, record.text("id"));
    TAVEX_TRY(server.origin, record.text("origin"));
    // A missing path is stored as "/", the same form path_of gives for a URL without a path.
    if (record.find("path") != nullptr) {
      TAVEX_TRY(server.path, record.text("path"));
    } else {
      server.path.push_back('/');
    }
    TAVEX_TRY(server.name, record.text("name"));
    TAVEX_TRY(server.current, record.boolean("current"));
    servers.push_back(std::move(server));
  }
  return servers;
}

Result<std::vector<Server>> load_servers(const std::filesystem::path& file) {
  return load_state_file(file, parse_servers);
}

json::Ordered server_json(const Server& server) {
  json::Ordered out;
  out["id"] = server.id;
  out["origin"] = server.origin;
  out["path"] = server.path;
  out["name"] = server.name;
  out["current"] = server.current;
  return out;
}

Result<std::string> servers_json(const std::vector<Server>& servers) {
  json::Ordered list = json::Ordered::array();
  for (const Server& server : servers) list.push_back(server_json(server));
  json::Ordered file;
  file["servers"] = std::move(list);
  return json::dump_pretty(file);
}

}  // namespace servers

// origins_ is declared before list_, so it is built first and reads list.servers before the move
// below empties the list. Swapping the two declarations would read a moved-from list.
SavedServers::SavedServers(ServerList list)
    : origins_(std::make_shared<OriginList>("origins", servers::origins_in_order(list.servers))),
      list_("servers", std::move(list)) {}

std::vector<Server> SavedServers::list() {
  // Copies under the lock, so the caller never sees the list partway through another thread's
  // change.
  return list_.with([](const ServerList& list) { return list.servers; });
}

Result<void> SavedServers::save(const ServerList& list) {
  *origins_->write() = servers::origins_in_order(list.servers);
  TAVEX_TRY(std::string text, servers::servers_json(list.servers));
  return write_state_file(list.file, text);
}

Result<Server> SavedServers::save_server(bool dev, std::string_view id, std::string_view url, std::string_view name) {
  const std::optional<std::string> origin = servers::origin_of(url);
  if (!origin) return fail(Error::refused(fmt::format("not a URL: {}", url)));
  // The one-element list holds the URL's own origin, so only the scheme rule can refuse here;
  // whether the origin is already saved does not matter.
  TAVEX_CHECK(servers::check_url(std::make_shared<OriginList>("origins", std::vector<std::string>{*origin}), dev, url));
  std::string path = servers::path_of(url);
  // The id is checked after the URL, so a bad URL with an empty id reports the URL.
  if (id.empty()) return fail(Error::refused("a server needs an instance id"));

  return list_.with([&](ServerList& list) -> Result<Server> {
    for (Server& server : list.servers) server.current = false;
    Server saved{std::string(id), *origin, std::move(path), std::string(name), true};
    // Only the first server with this id is replaced; any later duplicates stay as they are.
    const auto same = std::ranges::find(list.servers, id, &Server::id);
    if (same != list.servers.end()) {
      *same = saved;
    } else {
      list.servers.push_back(saved);
    }
    // A failed save returns its error, but the changed list stays in memory and the origins stay
    // rewritten.
    TAVEX_CHECK(save(list));
    return saved;
  });
}

Result<Server> SavedServers::select_server(std::string_view id) {
  return list_.with([&](ServerList& list) -> Result<Server> {
    if (std::ranges::find(list.servers, id, &Server::id) == list.servers.end()) {
      return fail(Error::not_found(fmt::format("server {}", id)));
    }
    for (Server& server : list.servers) server.current = server.id == id;
    TAVEX_CHECK(save(list));
    // The find above proved at least one match, so this search always finds a current server to
    // dereference.
    return *std::ranges::find(list.servers, true, &Server::current);
  });
}

Result<void> SavedServers::remove_server(std::string_view id) {
  return list_.with([&](ServerList& list) {
    // Removing nothing is no error, and the file is rewritten either way.
    std::erase_if(list.servers, [&](const Server& server) { return server.id == id; });
    return save(list);
  });
}

}  // namespace tavex
