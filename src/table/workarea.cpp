// Work areas: the registry, selection and the name rules of aliases.
#include "table/workarea.h"

#include <cassert>
#include <vector>

#include "core/symbol.h"
#include "table/dbferror.h"

namespace tavix {
namespace {

// Keeps the work areas in one process-wide vector indexed by area number and makes an area when it
// is first asked for. The vector holds pointers, so an area keeps its address when the vector
// grows, which g_current_area relies on. Selecting by name first resolves the text to a number,
// trying digits, then an area letter, then the aliases of open tables. Nothing here removes an
// area: one without a table is simply offered again as free.
struct Registry {
  std::vector<std::unique_ptr<WorkArea>> areas;  // index = area number; [0] unused
};

Registry& registry() {
  static Registry r;
  return r;
}

bool is_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

WorkArea& work_area(int number) {
  Registry& r = registry();
  // With areas 1 and 2 in use and no others made, 0 becomes 3 here, and the resize below then adds
  // that slot.
  if (number < 1 || number > kMaxArea) number = lowest_free_area();
  auto n = static_cast<size_t>(number);
  if (r.areas.size() <= n) r.areas.resize(n + 1);
  if (!r.areas[n]) {
    r.areas[n] = std::make_unique<WorkArea>();
    r.areas[n]->number = number;
  }
  return *r.areas[n];
}

int areas_made() {
  // Slot 0 is not counted, so the result is -1 while the registry is empty.
  return static_cast<int>(registry().areas.size()) - 1;
}

WorkArea* area_if_made(int number) {
  Registry& r = registry();
  // Inside the range the slot can still be null: after work_area(5) alone, 1 to 4 were only
  // skipped over.
  if (number < 1 || static_cast<size_t>(number) >= r.areas.size()) return nullptr;
  return r.areas[static_cast<size_t>(number)].get();
}

WorkArea* g_current_area = nullptr;

WorkArea& first_current_area() {
  g_current_area = &work_area(1);
  return *g_current_area;
}

void select_area(int number) {
  g_current_area = &work_area(number);
}

WorkArea& used_area(const char* operation) {
  WorkArea& a = current_area();
  if (!a.in_use()) raise_not_in_use(operation);
  return a;
}

int lowest_free_area() {
  const Registry& r = registry();
  for (size_t n = 1; n < r.areas.size(); ++n)
    if (!r.areas[n] || !r.areas[n]->in_use()) return static_cast<int>(n);
  return r.areas.empty() ? 1 : static_cast<int>(r.areas.size());
}

WorkArea* find_alias(std::string_view alias) {
  std::string u = upper_name(alias);
  // Without this, an empty name would match an open table that has no alias.
  if (u.empty()) return nullptr;
  for (auto& a : registry().areas)
    if (a && a->in_use() && a->alias == u) return a.get();
  return nullptr;
}

std::optional<int> letter_area(std::string_view alias) {
  if (alias.size() != 1) return std::nullopt;
  // Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43), area 3.
  const char c = static_cast<char>(alias[0] & ~0x20);
  if (c >= 'A' && c <= 'K') return c - 'A' + 1;
  if (c == 'M') return 0;
  return std::nullopt;
}

std::string default_alias(std::string_view file) {
  size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // The directory is gone by now, so a dot in it cannot count; only the last extension goes:
  // "a/b.old.dbf" gives "B.OLD".
  size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  while (!file.empty() && file.front() == ' ') file.remove_prefix(1);
  while (!file.empty() && file.back() == ' ') file.remove_suffix(1);
  if (file.size() > 63) file = file.substr(0, 63);
  return upper_name(file);
}

AliasRefusal alias_refusal(const std::string& u) {
  assert(u == upper_name(u));
  if (u.empty()) return AliasRefusal::None;
  bool legal = is_alpha(u[0]) || u[0] == '_';
  for (char c : u) legal = legal && (is_alpha(c) || is_digit(c) || c == '_');
  if (!legal) return AliasRefusal::Illegal;
  if (letter_area(u).has_value() || find_alias(u) != nullptr) return AliasRefusal::InUse;
  return AliasRefusal::None;
}

int resolve_area_name(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (!name.empty() && is_digit(name.front())) {
    long n = 0;
    for (size_t i = 0; i < name.size() && is_digit(name[i]); ++i) {
      n = n * 10 + (name[i] - '0');
      // Stopping here keeps n from overflowing on a long run of digits. Digits end at the first
      // other character, so "12x" is area 12.
      if (n > kMaxArea) return 0;
    }
    return static_cast<int>(n);
  }
  if (!name.empty() && (name.size() == 1 || name[1] == ' '))
    if (const std::optional<int> n = letter_area(name.substr(0, 1))) return *n;
  std::string_view key = name;
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  for (;;) {
    // Looked up afresh on each pass, so a Retry finds an alias that has been opened meanwhile.
    if (WorkArea* a = find_alias(key)) return a->number;
    Error e = base_error(kAliasDoesNotExist, kSubNoAlias, std::string(name), true);
    raise(e);  // only Retry comes back
  }
}

void dbselectarea(int area) {
  select_area(area);
}

void dbselectarea(std::string_view name) {
  // A 0 from the name, as for "M", makes select_area take the lowest free area.
  select_area(resolve_area_name(name));
}

}  // namespace tavix
