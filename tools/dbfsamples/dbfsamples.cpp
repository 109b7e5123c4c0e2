// dbfsamples: writes a set of tables with the table store, the way the test
// suite and the analysis make them, and a manifest (manifest.json) of what
// the store itself reads back from each: field names, types, lengths,
// decimals, deletion flags and values. An independent reader then checks
// that it sees the same (tests/e2e/test_dbfread_tables.py).
//
//   tavix_dbfsamples DIR
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "table/field.h"
#include "table/tablestore.h"

namespace tavix {
namespace {

// The one expected error (a number too wide for its field) keeps its
// asterisks; anything else ends the run.
Value report(Error& e) {
  if (e.gencode == kDataWidthError) return Value::logical(false);
  std::fprintf(stderr, "dbfsamples: error %s/%d %s %s%s\n", e.subsystem.c_str(), e.subcode,
               e.description(), e.filename.c_str(), e.operation.c_str());
  throw RunEnd{1};
}

std::vector<Value> def(const char* n, const char* t, int len, int dec = 0) {
  return {Value::chr(n), Value::chr(t), Value::integer(len), Value::integer(dec)};
}

Symbol s(const char* name) {
  return intern(name);
}

// A name with a number, e.g. "S12" (built by hand: GCC 12 at -O3 warns
// falsely on operator+ with std::to_string).
std::string numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
  return buf;
}

std::string json_text(const std::string& t) {
  std::string out = "\"";
  for (unsigned char c : t) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // bytes read as Latin-1
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_value(const Value& v) {
  char buf[64];
  switch (v.type()) {
    case ValueType::Character:
      return json_text(v.text());
    case ValueType::Numeric:
      if (v.is_int()) return std::to_string(v.int_value());
      std::snprintf(buf, sizeof buf, "%.17g", v.real_value());
      return buf;
    case ValueType::Logical:
      return v.log_value() ? "true" : "false";
    case ValueType::Date: {
      if (v.day() == 0) return "null";
      char text[9] = {};
      date_to_text8(v.day(), text);
      return json_text(text);
    }
    default:
      return "null";
  }
}

// What the store reads back from `file`: its structure and every record.
std::string describe(const std::string& file) {
  dbcloseall();
  if (!dbusearea(file)) throw RunEnd{1};
  const Table& t = *current_area().table;
  std::ostringstream o;
  o << "{\"file\": " << json_text(file + ".dbf") << ", \"fields\": [";
  for (size_t i = 0; i < t.fields().size(); ++i) {
    const Field& f = t.fields()[i];
    o << (i ? ", " : "") << "[" << json_text(f.name) << ", " << json_text(std::string(1, f.type))
      << ", " << f.length << ", " << f.decimals << "]";
  }
  o << "], \"records\": [";
  bool first = true;
  for (dbgotop(); !eof(); dbskip()) {
    o << (first ? "" : ", ")
      << "{\"deleted\": " << (current_area().table->deleted() ? "true" : "false")
      << ", \"values\": [";
    for (size_t i = 0; i < t.fields().size(); ++i)
      o << (i ? ", " : "") << json_value(get(t.fields()[i].symbol));
    o << "]}";
    first = false;
  }
  o << "]}";
  dbcloseall();
  return o.str();
}

void make_all() {
  // The new table of two fields, and the same after one append.
  dbcreate("new", {def("NR", "C", 10), def("FYEAR", "N", 4)}, true);
  dbcloseall();
  dbcreate("one", {def("NR", "C", 10), def("FYEAR", "N", 4)}, true);
  dbappend();
  replace(s("NR"), Value::chr("EP0000001"));
  replace(s("FYEAR"), Value::integer(1998));
  dbcloseall();

  // A similarity table of 630 fields N 8 4.
  FieldDefs cos;
  for (int i = 1; i <= 630; ++i) cos.push_back(def(numbered("S", i).c_str(), "N", 8, 4));
  dbcreate("cos", cos, true);
  for (int r = 1; r <= 3; ++r) {
    dbappend();
    for (int i = 1; i <= 630; i += 7)
      replace(s(numbered("S", i).c_str()), Value::real(1.0 / (r + i), 10, 6));
  }
  dbcloseall();

  // Every type the store creates, with blank, negative and deleted cases.
  dbcreate("types",
           {def("TEXT", "C", 12), def("AMOUNT", "N", 10, 3), def("RATIO", "F", 12, 5),
            def("FLAG", "L", 1), def("DAY", "D", 8), def("COUNT", "N", 5)},
           true);
  dbappend();
  replace(s("TEXT"), Value::chr("first  text"));
  replace(s("AMOUNT"), Value::real(-1234.5678, 12, 4));
  replace(s("RATIO"), Value::real(0.000125, 10, 6));
  replace(s("FLAG"), Value::logical(true));
  replace(s("DAY"), Value::date(day_number(1995, 3, 12)));
  replace(s("COUNT"), Value::integer(-42));
  dbappend();  // all blank
  dbappend();
  replace(s("TEXT"), Value::chr("deleted"));
  replace(s("FLAG"), Value::logical(false));
  replace(s("DAY"), Value::date(day_number(2024, 2, 29)));
  dbdelete();
  dbappend();
  replace(s("COUNT"), Value::integer(123456));  // does not fit: asterisks kept
  dbcloseall();

  // A long character field.
  dbcreate("long", {def("ABSTRACT", "C", 300), def("N", "N", 3)}, true);
  dbappend();
  replace(s("ABSTRACT"), Value::chr(std::string(150, 'a') + std::string(140, 'b') + "end"));
  replace(s("N"), Value::integer(7));
  dbcloseall();

  // The preparation's tables: structure table, create from it, append from, pack.
  dbcreate("ti", {def("NR", "C", 8), def("FILED", "C", 10), def("TITLE", "C", 30)}, true);
  const char* filed[] = {"12.03.1995", "1996", "01.01.1997", "  "};
  for (int i = 0; i < 4; ++i) {
    dbappend();
    replace(s("NR"), Value::chr(numbered("P", i + 1)));
    replace(s("FILED"), Value::chr(filed[i]));
    replace(s("TITLE"), Value::chr(numbered("Title ", i + 1)));
    if (i == 1) dbdelete();
  }
  dbcloseall();
  dbselectarea(4);
  dbusearea("ti");
  dbcopyxstruct("temp");
  dbusearea("temp");
  dbappend();
  assign(s("FIELD_NAME"), Value::chr("fyear"));
  assign(s("FIELD_LEN"), Value::integer(4));
  assign(s("FIELD_TYPE"), Value::chr("n"));
  dbcreate_from("ti2", "temp");
  dbapp("ti");
  dbeval(Block("DBFSAMPLES", 1, [] {
    std::string f = get(s("FILED")).text();
    while (!f.empty() && f.back() == ' ') f.pop_back();
    int year = f.size() >= 4 ? std::atoi(f.substr(f.size() - 4).c_str()) : 0;
    replace(s("FYEAR"), Value::integer(year));
    return Value();
  }));
  dbselectarea(7);
  dbusearea("temp");
  dbeval(Block("DBFSAMPLES", 2, [] {
    dbdelete();
    return Value();
  }));
  dbpack();
  const char* names[] = {"year", "ipc3", "ipc4"};
  for (int i = 0; i < 3; ++i) {
    dbappend();
    assign(s("FIELD_NAME"), Value::chr(names[i]));
    assign(s("FIELD_LEN"), Value::integer(i == 0 ? 4 : 8));
    if (i > 0) assign(s("FIELD_DEC"), Value::integer(4));
    assign(s("FIELD_TYPE"), Value::chr("n"));
  }
  dbcreate_from("rao", "temp");
  dbappend();
  assign(s("YEAR"), Value::integer(1995));
  assign(s("IPC3"), Value::real(0.123456, 10, 6));
  assign(s("IPC4"), Value::real(1.5, 10, 1));
  dbselectarea(4);
  dbcopy("vos");
  dbcloseall();
}

}  // namespace
}  // namespace tavix

int main(int argc, char** argv) {
  using namespace tavix;
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: tavix_dbfsamples DIR\n");
    return 2;
  }
  set_error_handler(report);
  try {
    make_all();
    std::ofstream out("manifest.json");
    out << "[\n";
    const char* tables[] = {"new", "one",  "cos", "types", "long",
                            "ti",  "temp", "ti2", "rao",   "vos"};
    bool first = true;
    for (const char* t : tables) {
      out << (first ? "" : ",\n") << describe(t);
      first = false;
    }
    out << "\n]\n";
  } catch (const RunEnd& e) {
    return e.status;
  }
  return 0;
}
