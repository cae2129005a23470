#pragma once
// The browser sign-in return link: "tavex://auth/oidc?" and a query that passes strict checks
// before the page ever sees it. Pure text rules; any thread may call them.

#include <optional>
#include <string_view>

namespace tavex::return_link {

inline constexpr std::string_view kPrefix = "tavex://auth/oidc?";

// The query of an acceptable link, unchanged (nothing is decoded), or nullopt. Acceptable: 19 to
// 1,024 bytes beginning with kPrefix; the query only of ASCII letters, digits and "-_.~%=&+";
// split at every "&", no piece empty, each holding "=" with the key before the first "=" exactly
// "code", "error" or "provider"; and at least one "provider" piece with a non-empty value.
std::optional<std::string_view> accepted_query(std::string_view link);

}  // namespace tavex::return_link
