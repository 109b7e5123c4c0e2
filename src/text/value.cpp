// Values: the constructors kept out of line (floor 1, text layer).
#include "text/value.h"

#include <utility>

namespace tavix {

Value Value::logical(bool b) {
  Value v;
  v.type_ = ValueType::Logical;
  v.l_ = b;
  return v;
}

Value Value::date(std::int32_t day) {
  Value v;
  v.type_ = ValueType::Date;
  v.day_ = day;
  return v;
}

}  // namespace tavix
