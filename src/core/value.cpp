// Values: the constructors kept out of line (floor 1, core).
#include "core/value.h"

#include <utility>

namespace tavix {

Value Value::logical(bool b) {
  Value v;
  v.h_.type = ValueType::Logical;
  v.h_.l = b;
  return v;
}

Value Value::date(std::int32_t day) {
  Value v;
  v.h_.type = ValueType::Date;
  v.h_.day = day;
  return v;
}

}  // namespace tavix
