// The delimited export: target field list, line buffer, line assembly.
#include "output/delim.h"

#include <cstring>

#include "core/callstack.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileio.h"
#include "core/numtext.h"
#include "table/dbferror.h"
#include "table/tablestore.h"

namespace tavix {
namespace {

bool same_name(std::string_view wanted, const std::string& field) {
  size_t i = 0;
  while (i < wanted.size() && wanted[i] == ' ') ++i;
  wanted.remove_prefix(i);
  if (wanted.size() != field.size()) return false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    char c = wanted[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != field[k]) return false;
  }
  return true;
}

Error delim_error(int gencode, int subcode, const std::string& file, int err,
                  bool can_retry = false, bool can_default = false) {
  return Error{.subsystem = "DELIM",
               .gencode = gencode,
               .subcode = subcode,
               .filename = file,
               .oscode = os_code(err),
               .can_retry = can_retry,
               .can_default = can_default};
}

// A field of the target: its definition and its slot in the line buffer.
struct Column {
  int source;  // index of the field in the source table
  Field def;
  size_t at;  // offset in the line buffer
};

// The text of one field of the line buffer, as the export line shows it.
void append_field_text(std::string& line, const Column& c, const char* slot) {
  std::string_view text(slot, static_cast<size_t>(c.def.length));
  switch (c.def.type) {
    case 'C': {
      size_t end = text.size();
      while (end > 0 && text[end - 1] == ' ') --end;
      line += '"';
      line.append(text.data(), end);
      line += '"';
      return;
    }
    case 'N':
    case 'F': {
      size_t start = 0;
      while (start < text.size() && text[start] == ' ') ++start;
      if (start == text.size()) {  // a slot never filled
        line += '0';
        if (c.def.decimals > 0)
          line.append(1, '.').append(static_cast<size_t>(c.def.decimals), '0');
      } else {
        line.append(text.substr(start));
      }
      return;
    }
    case 'L': {
      char b = text.empty() ? ' ' : text[0];
      line += (b == 'T' || b == 't' || b == 'Y' || b == 'y') ? 'T' : 'F';
      return;
    }
    case 'D':
      if (text.find_first_not_of(' ') != std::string_view::npos) line.append(text);
      return;
    default:
      return;
  }
}

bool exported_type(char type) {
  return type == 'C' || type == 'N' || type == 'F' || type == 'L' || type == 'D';
}

// Puts the value of the source field into its slot of the line buffer.
void fill_slot(Table& t, const Column& c, char* slot) {
  const size_t width = static_cast<size_t>(c.def.length);
  switch (c.def.type) {
    case 'C': {
      std::string_view raw = t.raw(c.source);
      std::memcpy(slot, raw.data(), std::min(width, raw.size()));
      return;
    }
    case 'N':
    case 'F': {
      Value v = t.get(c.source);
      if (!number_to_text(v, c.def.length, c.def.decimals, slot)) {
        // Default: the asterisks stay.
        Error e = delim_error(kDataWidthError, 1021, "", 0, false, true);
        raise(e);
      }
      return;
    }
    case 'L': {
      std::string_view raw = t.raw(c.source);
      char b = raw.empty() ? ' ' : raw[0];
      slot[0] = (b == 'T' || b == 't' || b == 'Y' || b == 'y') ? 'T' : 'F';
      return;
    }
    case 'D': {
      Value v = t.get(c.source);
      std::string_view raw = t.raw(c.source);
      if (v.is_date() && v.day() != 0 && raw.size() == 8) std::memcpy(slot, raw.data(), 8);
      return;
    }
    default:
      return;
  }
}

}  // namespace

bool dbdelim(std::string_view file, const std::vector<std::string>& fields) {
  Builtin frame("__DBDELIM");
  WorkArea& source = current_area();
  if (!source.in_use()) {
    raise_fatal(dbcmd_error(kWorkareaNotInUse, 2001, "__DBDELIM", false));
    return false;
  }

  // 1. The target's fields, in the order of the list.
  Table& t = *source.table;
  std::vector<Column> columns;
  size_t width = 0;
  auto add = [&](int i) {
    const Field& f = t.fields()[static_cast<size_t>(i)];
    columns.push_back(Column{i, f, width});
    width += static_cast<size_t>(f.length);
  };
  if (fields.empty()) {
    for (int i = 0; i < t.field_count(); ++i) add(i);
  } else {
    for (const std::string& wanted : fields)
      for (int i = 0; i < t.field_count(); ++i)
        if (same_name(wanted, t.fields()[static_cast<size_t>(i)].name)) {
          add(i);
          break;
        }
  }
  if (columns.empty()) return false;

  // 2. The target file, created anew.
  const std::string name = with_default_extension(file, ".txt");
  OsFile out;
  for (;;) {
    int err = out.create(name, Lock::Exclusive);
    if (err == 0) break;
    Error e = delim_error(kCreateError, 1004, name, err, true, true);
    if (raise(e).kind != Answer::Retry) return false;
  }

  // 3-5. The walk; each line is written when the next record starts.
  std::string buffer(width, ' ');
  std::string line;
  bool pending = false;
  bool written = false;
  std::uint64_t length = 0;
  auto write_pending = [&] {
    if (!pending) return;
    pending = false;
    line.clear();
    for (const Column& c : columns) {
      if (!exported_type(c.def.type)) continue;
      if (!line.empty()) line += ',';
      append_field_text(line, c, buffer.data() + c.at);
    }
    line += "\r\n";
    int err;
    long n = out.write_at(line.data(), line.size(), length, err);
    length += static_cast<std::uint64_t>(n > 0 ? n : 0);
    written = true;
    if (n != static_cast<long>(line.size())) {
      Error e = delim_error(kWriteError, 1011, name, err);
      raise(e);
    }
  };

  walk_area(source, [&] {
    write_pending();
    std::memset(buffer.data(), ' ', buffer.size());
    for (const Column& c : columns) fill_slot(t, c, buffer.data() + c.at);
    pending = !t.deleted();
  });
  write_pending();
  if (written) {
    int err;
    const char eof_mark = 0x1A;
    if (out.write_at(&eof_mark, 1, length, err) != 1) {
      Error e = delim_error(kWriteError, 1011, name, err);
      raise(e);
    }
  }
  // Every line reached the file; what the close could not hand over is
  // noted for the end of the run.
  if (int err = out.close()) note_failed_write(name, err);
  return true;
}

}  // namespace tavix
