/*
 * Maps the saved-server commands onto Core's server list, answering each saved or selected server
 * as the JSON built by servers::server_json.
 */
#include "app/commands/server_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/core.hpp"
#include "core/shell/servers.hpp"

namespace tavex::app {

// The list is taken by value, then turned into a JSON array in the same order; an empty list
// answers [].
CallOutcome servers_list_command(AppHandle& app, const CommandCall&) {
  const std::vector<Server> list = app.state().core->servers.list();
  json::Ordered answer = json::Ordered::array();
  for (const Server& server : list) answer.push_back(servers::server_json(server));
  return json_reply(answer);
}

CallOutcome server_save_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string id, args.text("id"));
  TAVEX_CALL_TRY(std::string url, args.text("url"));
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  Core& core = *app.state().core;
  // save_server receives AppInfo's dev flag along with id, url and name. The answer is the server
  // as the list saved it, not the arguments as sent.
  TAVEX_CALL_TRY(Server saved, core.servers.save_server(core.app_info.dev, id, url, name));
  return json_reply(servers::server_json(saved));
}

CallOutcome server_select_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  // Answers the selected server's JSON as select_server returns it.
  TAVEX_CALL_TRY(Server selected, app.state().core->servers.select_server(id));
  return json_reply(servers::server_json(selected));
}

CallOutcome server_remove_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string id, CommandArgs(call).text("id"));
  // Success answers null; a failure from remove_server becomes the call's rejection.
  TAVEX_CALL_CHECK(app.state().core->servers.remove_server(id));
  return Reply::null();
}

}  // namespace tavex::app
