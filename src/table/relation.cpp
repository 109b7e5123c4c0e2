// Relations: setting and clearing them, and aliased field reads. Their
// deferred positioning of children is a movement (movement.cpp).
#include "table/relation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/callstack.h"
#include "table/dbferror.h"
#include "table/movement.h"

namespace tavix {
namespace {

// Removes `rel` from its parent's list: the child loses a parent, and a
// repositioning by it is carried out first when `position` is set (and
// discarded otherwise).
void remove_relation(WorkArea& parent, std::size_t i, bool position) {
  const Relation* rel = parent.relations[i].get();
  WorkArea& child = *rel->child;
  if (child.pending == rel) {
    if (position && child.in_use())
      position_by_relation(child);
    else
      child.pending = nullptr;
  }
  if (child.pending == rel) child.pending = nullptr;  // a cycle may have set it again
  if (child.parent_count > 0) --child.parent_count;
  parent.relations.erase(parent.relations.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string area_text(const Value& v) {
  if (v.is_chr()) return v.text();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v.number());
  return buf;
}

// The area a DBSETRELATION child names: a number, or a text by the text rule;
// "Alias does not exist" until it names an area holding a table.
WorkArea& child_area(const Value& child) {
  for (;;) {
    int n = 0;
    if (child.is_num()) {
      double d = child.number();
      n = d >= 1 && d <= kMaxArea ? static_cast<int>(d) : 0;
    } else {
      n = resolve_area_name(child.text());  // raises for a name found nowhere
    }
    if (n >= 1 && work_area(n).in_use()) return work_area(n);
    Error e = base_error(kAliasDoesNotExist, kSubNoAlias, area_text(child), true);
    raise(e);  // only Retry comes back
  }
}

// The area an alias before a field names: 1-11 for a letter A-K, 0 for M (no
// table), else the area of the open table with that alias.
int field_alias_area(std::string_view alias) {
  for (;;) {
    if (const std::optional<int> n = letter_area(alias)) return *n;
    if (WorkArea* a = find_alias(alias)) return a->number;
    Error e = base_error(kAliasDoesNotExist, kSubNoAlias, std::string(alias), true);
    raise(e);  // only Retry comes back
  }
}

}  // namespace

void dbsetrelation(const Value& child, const Block& key, std::string text, const Value& scoped) {
  Builtin frame("DBSETRELATION");
  WorkArea& parent = used_area("DBSETRELATION");
  if (!(child.is_num() || child.is_chr()) || !key.valid() || !(scoped.is_nil() || scoped.is_log()))
    raise_fatal(dbcmd_error(kArgumentError, kSubRelationArgs, "DBSETRELATION"));
  WorkArea& c = child_area(child);
  auto rel = std::make_unique<Relation>();
  rel->parent = &parent;
  rel->child = &c;
  rel->key = key;
  rel->text = std::move(text);
  rel->scoped = scoped.is_log() && scoped.log_value();
  flush_record(c);
  c.pending = rel.get();
  parent.relations.push_back(std::move(rel));
  ++c.parent_count;
  // The child moves at its next use, and its own children with it.
  if (!c.relations.empty()) pass_on_movement(c);
}

void dbclearrelation() {
  Builtin frame("DBCLEARRELATION");
  WorkArea& a = current_area();
  while (!a.relations.empty()) remove_relation(a, 0, true);
}

void drop_relations(WorkArea& a) {
  while (!a.relations.empty()) remove_relation(a, 0, true);
  a.pending = nullptr;
  if (a.parent_count == 0) return;
  for (int n = 1; n <= areas_made(); ++n) {
    WorkArea* p = area_if_made(n);
    if (p == nullptr) continue;
    for (std::size_t i = p->relations.size(); i-- > 0;)
      if (p->relations[i]->child == &a) remove_relation(*p, i, false);
  }
  a.parent_count = 0;
}

const Value& aliased(std::string_view alias, Symbol field) {
  for (;;) {
    int n = field_alias_area(alias);
    if (n != 0) {
      WorkArea& a = work_area(n);
      AreaSwitch with(a);
      if (a.in_use()) {
        int i = a.table->slot(field);
        if (i >= 0) {
          settle(a);
          return a.table->get(i);
        }
      }
    }
    // Raised with the remembered area current again.
    Error e = base_error(kVariableDoesNotExist, kSubNoVariable, symbol_name(field), true);
    raise(e);  // only Retry comes back
  }
}

}  // namespace tavix
