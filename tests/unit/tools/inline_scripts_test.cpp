/*
 * Checks, over a table of HTML fragments, that inline_scripts returns the body text of each script
 * element without a src attribute, in document order.
 */
#include "tools/inline_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavex::tools {
namespace {

TEST(InlineScriptsTest, FindsScriptsWithoutSource) {
  // Tag and attribute names match in any case, quoted values may hold ">" or "src=", commented-out
  // and near-named tags yield nothing, and an empty or unterminated body is still returned.
  const struct {
    std::string_view html;
    std::vector<std::string_view> scripts;
  } cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=module>\n b()\n</Script >", {"\n b()\n"}},
      {"<script src=x.js></script><script>c()</script>", {"c()"}},
      {"<script SRC='x.js'></script>", {}},
      {"<script data-src=\"x\">d()</script>", {"d()"}},
      {"<script title=\"a > b src=\">e()</script>", {"e()"}},
      {"<!-- <script>hidden()</script> --><script>f()</script>", {"f()"}},
      {"<scripts>not()</scripts><noscript>no()</noscript>", {}},
      {"<script></script>", {""}},
      {"<script>if (a < b) g('</p>')</script>", {"if (a < b) g('</p>')"}},
      {"<script>unterminated()", {"unterminated()"}},
      {"<p>no scripts</p>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

}  // namespace
}  // namespace tavex::tools
