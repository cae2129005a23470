// The update archive's root rule on arbitrary listings: entries separated by '/', each a kind
// byte (odd: a folder) and the name's bytes. An accepted listing names one folder with the "app"
// extension and nothing else but "._" entries; a refusal is one of the rule's two texts, in
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8.hpp"
#include "core/update/apply/archive_unpack.hpp"

namespace {

std::vector<tavex::apply::RootEntry> listing(std::string_view input) {
  std::vector<tavex::apply::RootEntry> entries;
  while (!input.empty()) {
    const size_t end = input.find('/');
    const std::string_view item = input.substr(0, end);
    if (!item.empty()) entries.push_back({std::string(item.substr(1)), (item[0] & 1) != 0});
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return entries;
}

bool is_bundle(const tavex::apply::RootEntry& entry) {
  const size_t dot = entry.name.rfind('.');
  return entry.folder && dot != std::string::npos && dot > 0 && entry.name.substr(dot + 1) == "app";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto entries = listing(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto found = tavex::apply::check_archive_root(entries);
  if (found) {
    if (*found >= entries.size() || !is_bundle(entries[*found])) __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i)
      if (i != *found && !entries[i].name.starts_with("._")) __builtin_trap();
    return 0;
  }
  const std::string text = found.error().display();
  if (!tavex::utf8::is_valid(text)) __builtin_trap();
  if (!text.starts_with("integrity: archive root has ") && !text.starts_with("integrity: archive holds ")) __builtin_trap();
  return 0;
}
