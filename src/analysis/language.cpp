// The procedures' shorthand: the macro operator.
#include "analysis/language.h"

#include "console/error.h"
#include "table/dbferror.h"

namespace tavix {

Value macro_value(const Value& name) {
  std::string text = name.is_chr() ? trim(ltrim(name)).text() : std::string();
  if (text.empty()) {
    raise_fatal(base_error(kSyntaxError, 1449, "&", false));
    return Value();
  }
  return get(intern(text));
}

}  // namespace tavix
