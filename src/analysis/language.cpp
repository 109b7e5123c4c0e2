// The procedures' shorthand: the macro operator.
#include "analysis/language.h"

#include <string_view>

#include "core/error.h"
#include "table/dbferror.h"

namespace tavix {

const Value& macro_value(const Value& name) {
  // The name between leading blanks, tabs and line ends and trailing blanks
  // (as LTRIM and TRIM cut them), without making new texts.
  std::string_view text;
  if (name.is_chr()) {
    text = name.text();
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    text.remove_prefix(i);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  if (text.empty()) {
    raise_fatal(base_error(kSyntaxError, 1449, "&", false));
    static const Value nil{};
    return nil;
  }
  return get(intern(text));
}

}  // namespace tavix
