// libFuzzer target: opening a table file made of arbitrary bytes, reading it
// whole, and writing to it (table store, floor 2).
//
// The input is the table file, written to a scratch directory and opened
// through the file layer as the program opens its input tables. When it
// holds the marker "\0TAVIXMEMO\0", what follows the marker is the memo file
// beside the table (written under both memo names) and only what precedes it
// is the table.
//
// A table that opens is read record by record forwards, then backwards, then
// at places chosen by the input, and every field of every record and of the
// phantom record is decoded. Checked on the way:
//   - the record count is what the file size gives (the end-of-file mark
//     not counted, also when a record is as short), and every record's bytes
//     are the file's bytes at header length + (k - 1) x record length, in
//     every direction of the walk (the read window must not mix records up);
//   - values have the types and formats of their fields (C texts of the field
//     length, N and F numbers of the field's width and decimals, ...), and the
//     phantom record reads blank;
//   - no read of an opened table fails.
// Then the table is opened again, record 1 has its deletion flag flipped, a
// record is appended and given the values of record 1, and the table is
// closed. The file must then hold every record as before (record 1 as
// changed), the new record as it was in the buffer, the header's count,
// lengths and preserved bytes, and the end-of-file mark right at the end;
// opened again it has one record more. Nothing that was in the table is lost.
// Last, the table is opened in a work area and indexed on a field the input
// chooses: the walk in key order and the seeks must follow a model of the
// keys (index_pass).
//
// The error handler answers Default where the error allows it, and ends the
// "run" (RunEnd) where it does not; no alert is ever needed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/endian.h"
#include "core/error.h"
#include "scratch.h"
#include "table/dbf.h"
#include "table/field.h"
#include "table/indexing.h"
#include "table/keys.h"
#include "table/order_file.h"
#include "table/tablestore.h"

using namespace tavix;

namespace {

constexpr std::string_view kMemoMarker("\0TAVIXMEMO\0", 11);

int g_errors = 0;

Value answer(Error& e) {
  ++g_errors;
  if (!e.can_default) throw RunEnd{1};
  return Value::logical(false);
}

[[noreturn]] void fail(const char* what) {
  fuzzing::fail("table_fuzz", what);
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

bool text_like(const Field& f) {
  return f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L' || f.type == 'V' ||
         (f.type == 'D' && f.length == 8) || (is_memo_type(f) && f.length == 10);
}

// The value of a field agrees with its description.
void check_value(const Field& f, const Value& v, bool memo) {
  switch (f.type) {
    case 'C':
      check(v.is_chr() && v.text().size() == static_cast<std::size_t>(f.length),
            "C field: not a text of the field length");
      break;
    case 'N':
    case 'F':
      check(v.is_num() && v.width() == f.length && v.decimals() == f.decimals,
            "N field: not a number of the field's width and decimals");
      if (f.decimals == 0 && v.is_int()) break;
      check(!v.is_int(), "N field with decimals read as an integer");
      break;
    case 'L':
      check(v.is_log(), "L field: not a logical");
      break;
    case 'D':
      check(v.is_date(), "D field: not a date");
      break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      if (memo) check(v.is_chr(), "memo field: not a text");
      break;
    default:
      check(!v.is_nil(), "field read as nothing");
      break;
  }
}

// The phantom record: blanks, zeros, false, the empty date.
void check_blank(const Field& f, const Value& v, const unsigned char* rec) {
  for (int i = 0; i < f.length; ++i) {
    unsigned char want = text_like(f) ? ' ' : 0;
    check(rec[f.offset + i] == want, "phantom record: field not blank");
  }
  if (f.type == 'C') check(v.text() == std::string(f.length, ' '), "phantom: C not blanks");
  if (f.type == 'N' || f.type == 'F') check(v.number() == 0, "phantom: N not 0");
  if (f.type == 'L') check(!v.log_value(), "phantom: L not false");
  if (f.type == 'D') check(v.day() == 0, "phantom: D not empty");
}

struct Shape {
  std::uint32_t hl = 0, rl = 0, count = 0;
};

// Reads every field of the current record, and compares its bytes with the
// file's.
void read_record(Table& t, const std::vector<unsigned char>& file, const Shape& s) {
  const unsigned char* rec = t.record();
  if (!t.at_phantom()) {
    std::uint64_t at = s.hl + std::uint64_t{t.recno() - 1} * s.rl;
    check(at + s.rl <= file.size(), "record past the end of the file");
    check(std::memcmp(rec, file.data() + at, s.rl) == 0, "record bytes differ from the file");
  }
  for (int i = 0; i < t.field_count(); ++i) {
    const Field& f = t.fields()[static_cast<std::size_t>(i)];
    check(f.offset >= 1 && static_cast<std::uint32_t>(f.offset + f.length) <= s.rl,
          "field outside the record");
    std::string_view raw = t.raw(i);
    check(raw.size() == static_cast<std::size_t>(f.length), "raw field of the wrong length");
    Value v = t.get(i);
    check_value(f, v, t.has_memo());
    if (t.at_phantom() && !is_memo_type(f)) check_blank(f, v, rec);
    if (t.at_phantom() && is_memo_type(f) && t.has_memo())
      check(v.text().empty(), "phantom: memo not empty");
  }
  (void)t.deleted();
}

void read_pass(const std::string& path, const std::vector<unsigned char>& file,
               const std::vector<unsigned char>& steer) {
  std::unique_ptr<Table> t = Table::open(path, false, false);
  if (t == nullptr) return;
  Shape s{t->header_length(), t->record_length(), t->count()};
  check(s.rl >= 1 && s.rl <= 65535, "record length out of range");
  check(s.hl <= file.size(), "records begin past the end of the file");
  // The end-of-file mark is no record, even as long as one (no fields).
  const bool mark_as_record = s.rl == 1 && file.size() > s.hl && file.back() == 0x1A;
  check(s.count == (file.size() - s.hl) / s.rl - (mark_as_record ? 1 : 0),
        "record count is not what the size gives");
  check(t->recno() == 1, "not on the first record after open");

  for (std::uint32_t k = 1; k <= s.count + 1; ++k) {
    t->go(k);
    check(t->recno() == k && t->at_phantom() == (k > s.count), "go(k) not on record k");
    read_record(*t, file, s);
  }
  for (std::uint32_t k = s.count; k >= 1; --k) {
    t->go(k);
    read_record(*t, file, s);
  }
  t->go(0);
  check(t->at_phantom() && t->recno() == s.count + 1, "go(0) not on the phantom");
  read_record(*t, file, s);
  // Jumps chosen by the input: the small read window.
  for (std::size_t i = 0; i + 1 < steer.size() && i < 64; i += 2) {
    std::uint32_t k = s.count == 0 ? 1 : 1 + (steer[i] * 256u + steer[i + 1]) % (s.count + 1);
    t->go(k);
    read_record(*t, file, s);
  }
  t->close();
}

// The block a memo field refers to, read as the table reads it.
std::uint64_t memo_block(const Field& f, std::string_view raw) {
  if (f.length == 4) return get_le32(reinterpret_cast<const unsigned char*>(raw.data()));
  std::uint32_t block = 0;
  for (char c : raw)
    if (c >= '0' && c <= '9') block = block * 10 + static_cast<std::uint32_t>(c - '0');
  return block;
}

// The memo texts of the first records, by record and field; memo fields of
// other records are not looked at (tables may be large). A text that runs to
// the end of the memo file, or begins past it, is left out ("" marks it):
// what it holds depends on what is written after it.
std::vector<std::vector<std::string>> memo_texts(Table& t, std::uint32_t count, bool fpt,
                                                 const std::vector<unsigned char>& memo) {
  std::vector<std::vector<std::string>> out;
  if (!t.has_memo()) return out;
  std::uint64_t block_size = 512;
  if (fpt && memo.size() >= 8)
    block_size = (memo[6] << 8 | memo[7]) == 0 ? 64 : (memo[6] << 8 | memo[7]);
  if (fpt && memo.size() < 8) block_size = 64;
  for (std::uint32_t k = 1; k <= count && k <= 16; ++k) {
    t.go(k);
    std::vector<std::string> texts;
    for (int i = 0; i < t.field_count(); ++i) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      if (!is_memo_type(f)) continue;
      std::string text = t.get(i).text();
      std::uint64_t start = memo_block(f, t.raw(i)) * block_size + 8;
      texts.push_back(start + text.size() < memo.size() ? "=" + text : std::string());
    }
    out.push_back(std::move(texts));
  }
  return out;
}

// Record 1 changed, one record appended: the file afterwards holds all of it.
void write_pass(const std::string& path, const std::vector<unsigned char>& before) {
  std::unique_ptr<Table> t = Table::open(path, false, false);
  check(t != nullptr, "a table that opened once does not open again");
  Shape s{t->header_length(), t->record_length(), t->count()};
  const bool alternate = before[0] == 0x30 || before[0] == 0x31 || before[0] == 0x32;
  const bool memo = t->has_memo();
  const bool fpt = alternate || before[0] == 0xF5 || before[0] == 0xF6;
  const std::string memo_path = path.substr(0, path.size() - 4) + (fpt ? ".fpt" : ".dbt");
  std::vector<unsigned char> memo_before;
  if (memo) memo_before = fuzzing::get_file(memo_path);
  std::vector<std::vector<std::string>> texts = memo_texts(*t, s.count, fpt, memo_before);

  std::vector<unsigned char> first;
  std::vector<Value> values;
  if (s.count >= 1) {
    t->go(1);
    for (int i = 0; i < t->field_count(); ++i) values.push_back(t->get(i));
    t->set_deleted(!t->deleted());
    first.assign(t->record(), t->record() + s.rl);
  }
  t->append_blank();
  check(t->recno() == s.count + 1 && t->count() == s.count + 1, "append: not on the new record");
  std::vector<std::string> stored;  // the memo texts given to the new record
  for (std::size_t i = 0; i < values.size(); ++i) {
    StoreResult r = t->put(static_cast<int>(i), values[i]);
    if (memo && is_memo_type(t->fields()[i]))
      stored.push_back(r == StoreResult::Ok ? values[i].text() : std::string());
  }
  std::vector<unsigned char> added(t->record(), t->record() + s.rl);
  t->close();
  t.reset();

  std::vector<unsigned char> after = fuzzing::get_file(path);
  const std::uint64_t end = s.hl + std::uint64_t{s.count + 1} * s.rl;
  check(after.size() == end + 1, "file does not end right after the end-of-file mark");
  check(after[end] == 0x1A, "no end-of-file mark after the last record");
  check(get_le32(after.data() + 4) == s.count + 1, "header count not rewritten");
  check(get_le16(after.data() + 8) == s.hl, "header length changed");
  check(get_le16(after.data() + 10) == s.rl, "record length not written");
  check(std::memcmp(after.data() + 12, before.data() + 12, 16) == 0, "header bytes 12-27 lost");
  check(std::memcmp(after.data() + 29, before.data() + 29, 3) == 0, "header bytes 29-31 lost");
  if (alternate) {
    check(after[0] == before[0] && after[28] == before[28], "alternate layout: header changed");
  } else {
    check(after[28] == ((before[28] & 1) != 0 ? 1 : 0), "header byte 28 not as remembered");
    unsigned char version = !memo ? 0x03 : fpt ? before[0] : 0x83;
    check(after[0] == version, "version byte not as rewritten");
  }
  check(std::memcmp(after.data() + 32, before.data() + 32, s.hl - 32) == 0,
        "field descriptors changed");
  for (std::uint32_t k = 1; k <= s.count; ++k) {
    std::uint64_t at = s.hl + std::uint64_t{k - 1} * s.rl;
    const unsigned char* want = k == 1 ? first.data() : before.data() + at;
    check(std::memcmp(after.data() + at, want, s.rl) == 0, "a record was lost or damaged");
  }
  check(std::memcmp(after.data() + end - s.rl, added.data(), s.rl) == 0,
        "the appended record is not as stored");

  std::unique_ptr<Table> again = Table::open(path, false, true);
  check(again != nullptr, "the written table does not open again");
  check(again->count() == s.count + 1, "the written table lost its new record");
  if (memo) {
    std::vector<std::vector<std::string>> now =
        memo_texts(*again, s.count, fpt, fuzzing::get_file(memo_path));
    for (std::size_t k = 0; k < texts.size(); ++k)
      for (std::size_t i = 0; i < texts[k].size(); ++i)
        check(texts[k][i].empty() || now[k][i] == texts[k][i], "a memo text was lost or damaged");
    again->go(s.count + 1);
    std::size_t m = 0;
    for (int i = 0; i < again->field_count(); ++i) {
      if (!is_memo_type(again->fields()[static_cast<std::size_t>(i)])) continue;
      if (m < stored.size()) {
        const std::string& want = stored[m++];
        // The block-terminated layout cannot hold its own end mark.
        if (fpt || want.find('\x1A') == std::string::npos)
          check(again->get(i).text() == want, "the appended memo text is not as stored");
      }
    }
  }
  again->close();
}

// The table (as the write pass left it) opened in a work area and indexed
// on one of its fields, chosen by the input: walking the order must visit
// the records in the stable order of their keys (the first record of each
// key alone when the input asks for a unique order), and seeking each
// record's value must find the first record of its key.
void index_pass(const std::string& path, unsigned char steer) {
  dbselectarea(1);
  if (!dbusearea(path)) fail("the written table does not open in a work area");
  Table& t = *current_area().table;
  std::vector<int> candidates;
  for (int i = 0; i < t.field_count(); ++i) {
    char type = t.fields()[static_cast<std::size_t>(i)].type;
    if (type == 'C' || type == 'N' || type == 'F' || type == 'D' || type == 'L')
      candidates.push_back(i);
  }
  if (candidates.empty()) {
    dbcloseall();
    return;
  }
  // A key text names a field: the first of that name, when names repeat.
  const std::string& name =
      t.fields()[static_cast<std::size_t>(candidates[steer % candidates.size()])].name;
  const Field f = t.fields()[static_cast<std::size_t>(t.find_field(name))];
  if (std::find(candidates.begin(), candidates.end(), t.find_field(name)) == candidates.end()) {
    dbcloseall();
    return;
  }
  const bool unique = (steer & 0x80) != 0;
  const std::uint32_t count = t.count();

  // The model: every record's key, in record order, then stably sorted.
  t.go(count + 1);
  KeyShape shape;
  if (key_shape_of(decode_field(f, t.record()), shape) != KeyShapeError::None)
    fail("a field of an indexable type gives no key shape");
  std::vector<std::pair<std::string, std::uint32_t>> model;
  std::vector<Value> values;
  for (std::uint32_t r = 1; r <= count; ++r) {
    t.go(r);
    Value v = decode_field(f, t.record());
    std::string key(static_cast<std::size_t>(shape.length), ' ');
    if (!make_key(v, shape, key.data())) fail("a field's value gives no key");
    model.emplace_back(key, r);
    values.push_back(std::move(v));
  }
  std::stable_sort(model.begin(), model.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  if (unique)
    model.erase(std::unique(model.begin(), model.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; }),
                model.end());

  g_errors = 0;
  bool made = dbcreateindex(fuzzing::scratch_dir() + "/i", f.name, Block(), Value::logical(unique));
  // Only a field name that no index file could keep is refused.
  if (!made) {
    check(g_errors == 1 && !plausible_key_text(f.name), "an index could not be made");
    dbcloseall();
    return;
  }
  for (const auto& entry : model) {
    check(!eof() && recno() == entry.second, "the order's walk is not the stable key order");
    dbskip(1);
  }
  check(eof(), "the order's walk goes on past the last key");
  for (std::size_t i = 0; i < values.size() && i < 64; ++i) {
    std::string key(static_cast<std::size_t>(shape.length), ' ');
    make_key(values[i], shape, key.data());
    auto first = std::partition_point(model.begin(), model.end(),
                                      [&](const auto& e) { return e.first < key; });
    check(dbseek(values[i]) && recno() == first->second,
          "a seek of a record's value does not find the first record of its key");
  }
  dbcloseall();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_error_handler(&answer);
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find(kMemoMarker);
  std::size_t table_size = cut == std::string_view::npos ? size : cut;
  std::vector<unsigned char> file(data, data + table_size);

  const std::string& dir = fuzzing::scratch_dir();
  const std::string path = dir + "/t.dbf";
  fuzzing::put_file(path, file.data(), file.size());
  for (const char* ext : {"/t.dbt", "/t.fpt"}) {
    std::string memo = dir + ext;
    if (cut == std::string_view::npos) {
      std::remove(memo.c_str());
    } else {
      std::size_t from = cut + kMemoMarker.size();
      fuzzing::put_file(memo, data + from, size - from);
    }
  }
  // The last bytes steer the jumps (they are also part of the table).
  std::vector<unsigned char> steer(
      file.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 64)), file.end());

  bool opened = false;
  try {
    g_errors = 0;
    read_pass(path, file, steer);
    opened = g_errors == 0;
  } catch (const RunEnd&) {
    fail("reading a table that opened ended the run");
  }
  if (opened && file.size() >= 32) {
    try {
      write_pass(path, file);
    } catch (const RunEnd&) {
      fail("writing a table that opened ended the run");
    }
    try {
      index_pass(path, file.back());
    } catch (const RunEnd&) {
      fail("indexing a table that opened ended the run");
    }
  }
  return 0;
}
