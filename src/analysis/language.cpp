// The procedures' shorthand: the macro operator.
#include "analysis/language.h"

#include "console/error.h"

namespace tavix {

Value macro_value(const Value& name) {
  std::string text = name.is_chr() ? trim(ltrim(name)).text() : std::string();
  if (text.empty()) {
    Error e;
    e.subsystem = "BASE";
    e.gencode = kSyntaxError;
    e.subcode = 1449;
    e.operation = "&";
    raise(e);
    return Value();
  }
  return get(intern(text));
}

}  // namespace tavix
