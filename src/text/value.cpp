// Values: constructors and the default display widths of the data model.
#include "text/value.h"

#include <utility>

namespace tavix {

Value Value::chr(std::string s) {
  Value v;
  v.type_ = ValueType::Character;
  v.s_ = std::move(s);
  return v;
}

Value Value::real_default(double d, int decimals) {
  int w = default_real_int_width(d);
  if (decimals > 0) w += decimals + 1;
  return real(d, w, decimals);
}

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

int default_int_width(std::int64_t v) {
  return (v >= 1000000000LL || v <= -1000000000LL) ? 20 : 10;
}

int default_real_int_width(double v) {
  return (v > 9999999999.0 || v < -999999999.0) ? 20 : 10;
}

}  // namespace tavix
