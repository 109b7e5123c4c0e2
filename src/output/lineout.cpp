// Line output: QOUT, QQOUT, SET 17/18/19 and the alternate file.
#include "output/lineout.h"

#include "console/screen.h"
#include "core/callstack.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileio.h"
#include "core/numtext.h"
#include "core/strfuncs.h"

namespace tavix {
namespace {

struct LineOutput {
  bool console = true;
  bool alternate = false;
  std::string name;  // the alternate file's name with its extension, "" when none
  OsFile file;
  std::string pending;  // bytes for the file not written yet
};

// The alternate file gets its bytes in blocks of about this size, and all
// that is left when it is closed.
constexpr std::size_t kAlternateBlock = 64 * 1024;

// Line output goes on past a failed write; the end of the run reports it.
void write_pending(LineOutput& s) {
  if (s.pending.empty()) return;
  int err = 0;
  if (s.file.write(s.pending.data(), s.pending.size(), err) < static_cast<long>(s.pending.size()))
    note_failed_write(s.name, err);
  s.pending.clear();
}

LineOutput& lo() {
  static LineOutput s;
  return s;
}

constexpr char kLineEnd[] = "\r\n";
constexpr char kEofMark = 26;

// The on/off texts: "on" in the first two characters (at least 2 long),
// "off" in the first three (at least 3 long); anything else changes nothing.
void apply_switch(bool& setting, const Value& v) {
  if (v.is_log()) {
    setting = v.log_value();
    return;
  }
  if (!v.is_chr()) return;
  const std::string& t = v.text();
  auto is = [&](std::size_t i, char lower) {
    return t[i] == lower || t[i] == static_cast<char>(lower - 'a' + 'A');
  };
  if (t.size() >= 2 && is(0, 'o') && is(1, 'n')) {
    setting = true;
  } else if (t.size() >= 3 && is(0, 'o') && is(1, 'f') && is(2, 'f')) {
    setting = false;
  }
}

// A name without an extension (no "." in its last component) gets ".txt".
std::string with_extension(const std::string& name) {
  auto slash = name.find_last_of("/\\");
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', base) == std::string::npos) return name + ".txt";
  return name;
}

// Opens an existing file to add to it: at its end, or on a final end-of-file
// mark so the next write replaces it.
int open_additive(OsFile& f, const std::string& path) {
  int err = f.open(path, Access::ReadWrite, Lock::Shared);
  if (err != 0) return err;
  std::int64_t size = f.size(err);
  if (size < 0) {
    f.close();
    return err;
  }
  std::uint64_t pos = static_cast<std::uint64_t>(size);
  if (size > 0) {
    char last = 0;
    long r = f.read_at(&last, 1, pos - 1, err);
    if (r == 1 && last == kEofMark) --pos;
  }
  f.set_position(pos);
  return 0;
}

void open_alternate(const std::string& raw_name, bool additive) {
  LineOutput& s = lo();
  const std::string path = with_extension(raw_name);
  for (;;) {
    int err = (additive && is_ordinary_file(path)) ? open_additive(s.file, path)
                                                   : s.file.create(path, Lock::Exclusive);
    if (err == 0) {
      s.name = path;
      return;
    }
    Error e{.subsystem = "TERM",
            .gencode = kCreateError,
            .subcode = 2013,
            .filename = path,
            .oscode = os_code(err),
            .can_retry = true,
            .can_default = true};
    if (raise(e).kind == Answer::Retry) continue;
    return;  // default: screen only, no name
  }
}

}  // namespace

void emit(std::string_view bytes) {
  LineOutput& s = lo();
  if (s.console) screen_text(bytes);
  if (s.alternate && s.file.is_open()) {
    s.pending.append(bytes);
    if (s.pending.size() >= kAlternateBlock) write_pending(s);
  }
}

void qqout_values(const Value* values, std::size_t n) {
  ScreenBatch batch;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) emit(" ");
    if (values[i].is_chr()) {
      if (!values[i].text().empty()) emit(values[i].text());
    } else {
      std::string t = text_form(values[i]);
      if (!t.empty()) emit(t);
    }
  }
}

void qout_values(const Value* values, std::size_t n) {
  ScreenBatch batch;
  emit(kLineEnd);
  qqout_values(values, n);
}

void qout(std::string_view text) {
  ScreenBatch batch;
  emit(kLineEnd);
  if (!text.empty()) emit(text);
}

void qqout(std::string_view text) {
  if (text.empty()) return;
  ScreenBatch batch;
  emit(text);
}

bool alternate_output() {
  return lo().alternate;
}
const std::string& alternate_file_name() {
  return lo().name;
}

void close_alternate_file() {
  LineOutput& s = lo();
  if (s.file.is_open()) {
    s.pending.push_back(kEofMark);
    write_pending(s);
    int err = 0;
    err = s.file.flush();
    if (int cerr = s.file.close(); err == 0) err = cerr;
    if (err != 0) note_failed_write(s.name, err);
  }
  s.name.clear();
}

Value set(int n, const Value& value, const Value& additive) {
  LineOutput& s = lo();
  switch (n) {
    case 17: {
      Value old = Value::logical(s.console);
      apply_switch(s.console, value);
      return old;
    }
    case 18: {
      Value old = Value::logical(s.alternate);
      apply_switch(s.alternate, value);
      return old;
    }
    case 19: {
      Value old = Value::chr(s.name);
      if (!value.is_chr()) return old;
      Builtin frame("SET");
      close_alternate_file();
      if (!value.text().empty())
        open_alternate(value.text(), additive.is_log() && additive.log_value());
      return old;
    }
    default:
      return Value();
  }
}

}  // namespace tavix
