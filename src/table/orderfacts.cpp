// What an area's controlling order tells of its table.
#include "table/orderfacts.h"

#include <cassert>

#include "table/derived.h"

namespace tavix {

bool holds_current_keys(const WorkArea& a) {
  assert(a.in_use());
  const AreaOrder* o = a.controlling;
  return o != nullptr && o->records == a.table->stamp() && o->order.size() == a.table->count();
}

bool keys_of_field(const WorkArea& a, int field) {
  assert(a.in_use());
  return holds_current_keys(a) && a.controlling->field_key && a.controlling->field == field;
}

bool keys_tell_values(Table& t, int field, const KeyShape& shape) {
  assert(field >= 0 && field < t.field_count());
  const Field& f = t.fields()[static_cast<std::size_t>(field)];
  if (f.type == 'C') return shape.type == KeyType::Character && shape.length == f.length;
  // A numeric key narrower than its field would show wide values alike ("***").
  if (f.type == 'N')
    return f.decimals == 0 && shape.type == KeyType::Numeric && shape.length == f.length &&
           shape.decimals == 0 && whole_numbers(t, field);
  return false;
}

}  // namespace tavix
