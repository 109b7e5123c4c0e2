// Structure tables and table creation.
#include "table/structure.h"

#include "core/callstack.h"
#include "core/symbol.h"
#include "table/dbferror.h"
#include "table/opening.h"
#include "table/record.h"
#include "table/tableops.h"
#include "table/workarea.h"

namespace tavix {
namespace {

// The order here fixes the slots 0 to 3 that dbcopyxstruct stores into. make_create_field sets
// type and size only, so the names are given afterwards.
std::vector<Field> structure_fields() {
  std::vector<Field> fs(4);
  make_create_field('C', 10, 0, fs[0]);
  make_create_field('C', 1, 0, fs[1]);
  make_create_field('N', 3, 0, fs[2]);
  make_create_field('N', 3, 0, fs[3]);
  fs[0].name = "FIELD_NAME";
  fs[1].name = "FIELD_TYPE";
  fs[2].name = "FIELD_LEN";
  fs[3].name = "FIELD_DEC";
  return fs;
}

[[noreturn]] void bad_definitions() {
  raise_fatal(dbcmd_error(kArgumentError, kSubDbcreateArgs, "DBCREATE"));
}

// Leading tabs and line breaks are dropped as well as spaces, but at the end only spaces are. A
// text of blanks comes back empty, which fields_from rejects.
std::string trimmed_upper_name(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  return upper_name(std::string_view(s).substr(b, e - b));
}

// Clamping to 0 .. 1000000000 comes before the cast, so a huge number cannot overflow a long; a
// fraction is cut off, 12.9 giving 12.
long whole(const Value& v) {
  double d = v.number();
  if (d < 0) return 0;
  if (d > 1e9) return 1000000000L;
  return static_cast<long>(d);
}

// The field list a definition list asks for; argument errors for bad entries.
std::vector<Field> fields_from(const FieldDefs& defs) {
  // An empty list would give a table that cannot be opened again.
  if (defs.empty()) bad_definitions();
  std::vector<Field> fields;
  fields.reserve(defs.size());
  for (const std::vector<Value>& d : defs) {
    // The size is tested first because the other tests index up to d[3].
    if (d.size() < 4 || !d[0].is_chr() || !d[1].is_chr() || !d[2].is_num() || !d[3].is_num())
      bad_definitions();
    std::string name = trimmed_upper_name(d[0].text());
    if (name.empty() || d[1].text().empty()) bad_definitions();
    char type = d[1].text()[0];
    // Only the first character of the type text counts, in either case: "numeric" gives N.
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
    Field f;
    if (!make_create_field(type, whole(d[2]), whole(d[3]), f)) bad_definitions();
    if (name.size() > 10) name.resize(10);
    f.name = std::move(name);
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace

bool dbcreate(std::string_view name, const FieldDefs& defs, bool keep_open, const Value& alias) {
  Builtin frame("DBCREATE");
  // The list is checked before close_area, so a bad definition raises while the current table is
  // still open.
  std::vector<Field> fields = fields_from(defs);
  std::string file = table_file_name(name);
  if (keep_open) close_area(current_area());
  std::unique_ptr<Table> t = Table::create(file, std::string(name), std::move(fields));
  if (!t) return false;
  if (!keep_open) {
    t->close();
    return true;
  }
  std::string a = alias.is_chr() ? alias.text() : default_alias(file);
  return install_table(current_area(), std::move(t), a, true);
}

bool dbcopyxstruct(std::string_view name) {
  Builtin frame("__DBCOPYXSTRUCT");
  WorkArea& source = current_area();
  if (!source.in_use()) return false;
  // A copy, so the loop below does not depend on the source area while another area is being
  // filled.
  std::vector<Field> described = source.table->fields();
  std::string file = table_file_name(name);
  int before = source.number;
  WorkArea& dest = work_area(lowest_free_area());
  std::unique_ptr<Table> t = Table::create(file, std::string(name), structure_fields());
  if (!t || !install_table(dest, std::move(t), default_alias(file), true)) {
    select_area(before);
    return false;
  }
  Table& st = *dest.table;
  for (const Field& f : described) {
    poll_tick();
    append_blank(dest);
    // A C field of length 300 is stored as 300 % 256 = 44 in FIELD_LEN and 300 / 256 = 1 in
    // FIELD_DEC; dbcreate_from puts them together again.
    bool long_c = f.type == 'C' && f.length > 255;
    st.store(0, Value::chr(f.name));
    st.store(1, Value::chr(std::string(1, f.type)));
    st.store(2, Value::integer(long_c ? f.length % 256 : f.length, 3));
    st.store(3, Value::integer(long_c ? f.length / 256 : f.decimals, 3));
  }
  close_area(dest);
  select_area(before);
  return true;
}

// The current area serves twice: first it holds the structure table while its records are gathered
// into defs, then the new table. Whatever was open there is closed at the start, even if `from`
// then fails to open.
bool dbcreate_from(std::string_view name, std::string_view from) {
  Builtin frame("__DBCREATE");
  std::string alias = default_alias(table_file_name(name));
  WorkArea& a = current_area();
  close_area(a);
  std::unique_ptr<Table> st = Table::open(table_file_name(from), false, false);
  if (!st || !install_table(a, std::move(st), "", false)) return false;

  static const Symbol kName = intern("FIELD_NAME");
  static const Symbol kType = intern("FIELD_TYPE");
  static const Symbol kLen = intern("FIELD_LEN");
  static const Symbol kDec = intern("FIELD_DEC");
  FieldDefs defs;
  walk_area(a, [&] {
    defs.push_back({field_get(kName), field_get(kType), field_get(kLen), field_get(kDec)});
  });
  close_area(a);

  for (std::vector<Value>& d : defs) {
    // Masking out bit 0x20 makes a lower-case c match too.
    bool is_c = d[1].is_chr() && !d[1].text().empty() && (d[1].text()[0] & ~0x20) == 'C';
    if (is_c && d[2].is_num() && d[3].is_num() && d[3].number() != 0) {
      // 44 and 1 become 44 + 256 * 1 = 300. Entries that are not numeric stay as they are, for
      // fields_from to reject.
      d[2] = Value::integer(whole(d[2]) + 256 * whole(d[3]));
      d[3] = Value::integer(0);
    }
  }
  return dbcreate(name, defs, true, Value::chr(alias)) && current_area().in_use();
}

}  // namespace tavix
