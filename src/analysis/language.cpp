// The procedures' shorthand: the macro operator.
#include "analysis/language.h"

#include <string_view>

#include "core/error.h"
#include "table/dbferror.h"
#include "table/record.h"

namespace tavix {

// A value that is not a text counts as an empty name and raises the same syntax error 1449.
const Value& macro_value(const Value& name) {
  const std::string_view text = name.is_chr() ? macro_name(name.text()) : std::string_view();
  if (text.empty()) {
    raise_fatal(base_error(kSyntaxError, 1449, "&", false));
    // Static because the function returns a reference, which must outlive the call.
    static const Value nil{};
    return nil;
  }
  return get(intern(text));
}

}  // namespace tavix
