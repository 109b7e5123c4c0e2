// The movement rules against a model: random tables (character or numeric
// keys, duplicates, deleted records), random filters and random sequences of
// top, bottom, skip, goto, seek, key changes and appends, each checked
// against a plain reference walker written from the rules themselves.
// Seeded, so a failure names the seed that reproduces it.
//
// The filters are of three kinds: one that reads the record number (a
// block that declares nothing), and two that declare what they read: a
// field of the record, or that field and a memory variable. The walks
// disturb them: the field is written on the current record and the
// variable assigned. The walks run twice: as they come, and with the
// filters' answers by class (visibility.h) taken for every table, however
// small.
#include <algorithm>
#include <random>
#include <sstream>

#include "area_helpers.h"

namespace tavix::testing {
namespace {

using WalkModelTest = TableTest;

constexpr int kKeyLength = 3;  // character keys: C 3
constexpr int kWidth = 5;      // numeric keys: N 5 1, held here in tenths

// The reference walker: a table of keys, a sequence, a filter and the
// pointer, moved exactly as the rules say, one rule per line.
struct Model {
  bool numeric = false;
  bool ordered = false;
  std::vector<std::string> text;  // [recno] character keys (padded)
  std::vector<long> tenths;       // [recno] numeric keys
  std::vector<long> stamp;        // [recno] place among equal keys
  std::vector<char> vis;          // [recno] visible through the filter (by record)
  std::vector<char> letter;       // [recno] field F, one of 'a'..'c'
  int kind = 0;                   // 0: by record, 1: by F, 2: by F and the variable LIMIT
  std::string shown_letters;      // kind 1: the letters shown
  char limit = 'a';               // kind 2: records with F <= LIMIT are shown
  bool filtered = false;
  long stamps = 0;
  // The record changed since the last movement (0: none), and its key as
  // it was: key maintenance happens when the record is written back.
  int hot = 0;
  bool hot_new = false;
  std::string hot_text;
  long hot_tenths = 0;
  int n = 0;
  int cur = 1;
  bool bof = true, eof = true, found = false, mtop = false, mbot = false;

  bool key_less(int a, int b) const {
    if (numeric ? tenths[a] != tenths[b] : text[a] != text[b])
      return numeric ? tenths[a] < tenths[b] : text[a] < text[b];
    return stamp[a] < stamp[b];
  }
  // The sequence, made afresh after keys changed (seq_made false).
  mutable std::vector<int> seq_;
  mutable bool seq_made = false;
  const std::vector<int>& seq() const {
    if (seq_made) return seq_;
    seq_.clear();
    for (int r = 1; r <= n; ++r) seq_.push_back(r);
    if (ordered) std::sort(seq_.begin(), seq_.end(), [&](int a, int b) { return key_less(a, b); });
    seq_made = true;
    return seq_;
  }
  bool visible(int r) const {
    if (!filtered) return true;
    const char f = letter[static_cast<std::size_t>(r)];
    switch (kind) {
      case 1:
        return shown_letters.find(f) != std::string::npos;
      case 2:
        return f <= limit;
      default:
        return vis[static_cast<std::size_t>(r)] != 0;
    }
  }
  bool phantom() const { return cur == n + 1; }

  void show(int r) { cur = r, bof = eof = false; }
  void go_phantom() { cur = n + 1, bof = eof = true; }

  void step(bool forward) {
    const std::vector<int>& s = seq();
    if (phantom()) {
      if (forward) {
        eof = true;
      } else if (s.empty()) {
        go_phantom();
      } else {
        show(s.back());
      }
      return;
    }
    auto i = static_cast<std::size_t>(std::find(s.begin(), s.end(), cur) - s.begin());
    if (forward) {
      if (i + 1 < s.size())
        show(s[i + 1]);
      else
        go_phantom();
    } else {
      if (i > 0)
        show(s[i - 1]);
      else
        bof = true;
    }
  }
  void filter_skip(bool forward) {
    while (!bof && !eof && !visible(cur)) step(forward);
    if (!forward && bof) {
      if (mbot) {
        go_phantom();
      } else {
        top();
        bof = true;
      }
    }
  }
  // Every movement first writes back a changed record: its key takes its
  // place after the keys equal to it, unless it is the key it had.
  void flush() {
    if (hot == 0) return;
    if (hot_new || text[hot] != hot_text || tenths[hot] != hot_tenths) stamp[hot] = ++stamps;
    hot = 0;
    seq_made = false;
  }
  void top() {
    flush();
    found = false, mtop = true, mbot = false;
    const std::vector<int>& s = seq();
    if (s.empty())
      go_phantom();
    else
      show(s.front());
    filter_skip(true);
  }
  void bottom() {
    flush();
    found = false, mtop = false, mbot = true;
    const std::vector<int>& s = seq();
    if (s.empty())
      go_phantom();
    else
      show(s.back());
    filter_skip(false);
  }
  void skip(int k) {
    flush();
    if (k == 0) return;
    found = false, mtop = mbot = false;
    bool forward = k > 0;
    for (int i = std::abs(k); i > 0; --i) {
      step(forward);
      filter_skip(forward);
      if (bof || eof) break;
    }
    if (forward)
      bof = false;
    else if (!phantom())  // the phantom always shows EOF
      eof = false;
  }
  void go(int k) {
    flush();
    found = false, mtop = mbot = false;
    if (k >= 1 && k <= n)
      show(k);
    else
      go_phantom();
  }
  // A character search of `len` significant bytes, or a number in tenths.
  bool matches(int r, const std::string& s, long t) const {
    return numeric ? tenths[r] == t : text[r].compare(0, s.size(), s) == 0;
  }
  bool at_least(int r, const std::string& s, long t) const {
    return numeric ? tenths[r] >= t : text[r].compare(0, s.size(), s) >= 0;
  }
  void seek(const std::string& s, long t) {
    flush();
    mtop = mbot = false;
    const std::vector<int>& q = seq();
    auto it = std::find_if(q.begin(), q.end(), [&](int r) { return at_least(r, s, t); });
    found = false;
    if (it != q.end() && matches(*it, s, t)) {
      int r = *it;
      show(r);
      filter_skip(true);
      found = !phantom() && (cur == r || matches(cur, s, t));
    }
    if (!found) go_phantom();
    if (n > 0) bof = false;
  }
  void change(const std::string& s, long t) {
    if (phantom()) return;
    if (hot != cur) hot = cur, hot_new = false, hot_text = text[cur], hot_tenths = tenths[cur];
    if (numeric)
      tenths[cur] = t;
    else
      text[cur] = s;
  }
  // F of the current record written (no key changes: no key to put).
  void change_letter(char c) {
    if (phantom()) return;
    if (hot != cur) hot = cur, hot_new = false, hot_text = text[cur], hot_tenths = tenths[cur];
    letter[static_cast<std::size_t>(cur)] = c;
  }
  void append() {
    flush();
    ++n;
    text[n] = std::string(kKeyLength, ' '), tenths[n] = 0;
    letter[static_cast<std::size_t>(n)] = ' ';
    hot = n, hot_new = true;
    seq_made = false;
    cur = n, bof = eof = found = false, mtop = mbot = false;
  }
  std::string describe() const {
    std::ostringstream os;
    os << n << " records, " << (numeric ? "N 5 1" : "C 3") << (ordered ? ", indexed" : "");
    return os.str();
  }
};

struct Walk {
  std::mt19937 rng;
  Model m;
  std::ostringstream log;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  std::string random_text(int len) {
    std::string s;
    for (int i = 0; i < len; ++i) s += "ABb "[pick(0, 3)];
    return s;
  }
  long random_tenths() { return pick(-30, 30) * (chance(50) ? 10 : 1); }
  Value number(long t) { return Value::real(static_cast<double>(t) / 10.0, kWidth, 1); }
};

Symbol key_field() {
  return intern("K");
}
Symbol letter_field() {
  return intern("F");
}
Symbol limit_variable() {
  return intern("LIMIT");
}

// Builds the table in the current area and the model beside it.
void build(Walk& run, int n, bool numeric, bool ordered, int table_no) {
  Model& m = run.m;
  m.numeric = numeric;
  m.ordered = ordered;
  const int room = n + 64;
  m.text.assign(static_cast<std::size_t>(room), std::string(kKeyLength, ' '));
  m.tenths.assign(static_cast<std::size_t>(room), 0);
  m.stamp.assign(static_cast<std::size_t>(room), 0);
  m.vis.assign(static_cast<std::size_t>(room), 1);
  m.letter.assign(static_cast<std::size_t>(room), ' ');
  std::string name = numbered("m", table_no);
  ASSERT_TRUE(dbcreate(
      name,
      {numeric ? TableTest::def("K", "N", kWidth, 1) : TableTest::def("K", "C", kKeyLength),
       TableTest::def("F", "C", 1)},
      true));
  // Few distinct keys, so that duplicates are common.
  for (int r = 1; r <= n; ++r) {
    dbappend();
    if (numeric) {
      m.tenths[static_cast<std::size_t>(r)] = run.random_tenths();
      replace(key_field(), run.number(m.tenths[static_cast<std::size_t>(r)]));
    } else {
      m.text[static_cast<std::size_t>(r)] = run.random_text(kKeyLength);
      replace(key_field(), Value::chr(m.text[static_cast<std::size_t>(r)]));
    }
    m.letter[static_cast<std::size_t>(r)] = "abc"[run.pick(0, 2)];
    replace(letter_field(), Value::chr(std::string(1, m.letter[static_cast<std::size_t>(r)])));
    if (run.chance(20)) dbdelete();
    m.stamp[static_cast<std::size_t>(r)] = r;
  }
  m.n = n;
  m.stamps = n;
  m.seq_made = false;
  if (ordered) {
    ASSERT_TRUE(dbcreateindex(name, "k", field_block("K")));
  }
  dbgotop();
  m.top();
}

void set_filter(Walk& run, bool on) {
  Model& m = run.m;
  m.filtered = on;
  if (!on) {
    dbclearfilter();
    return;
  }
  m.kind = run.pick(0, 2);
  bool odd_results = run.chance(30);  // visible records answer with a number
  if (m.kind == 1) {
    m.shown_letters.clear();
    for (char c : std::string("abc "))
      if (run.chance(50)) m.shown_letters += c;
    const std::string shown = m.shown_letters;
    dbsetfilter(block([shown, odd_results] {
                  const std::string f = get(letter_field()).text();
                  if (shown.find(f[0]) == std::string::npos) return Value::logical(false);
                  return odd_results ? Value::integer(1) : Value::logical(true);
                }).reads({letter_field()}),
                "by F");
    return;
  }
  if (m.kind == 2) {
    m.limit = "abc"[run.pick(0, 2)];
    assign(limit_variable(), Value::chr(std::string(1, m.limit)));
    dbsetfilter(block([] {
                  return Value::logical(get(letter_field()).text() <= get(limit_variable()).text());
                }).reads({letter_field(), limit_variable()}),
                "by F and LIMIT");
    return;
  }
  int percent = std::vector<int>{0, 20, 50, 90, 100}[static_cast<std::size_t>(run.pick(0, 4))];
  for (std::size_t r = 1; r < m.vis.size(); ++r) m.vis[r] = run.chance(percent) ? 1 : 0;
  const std::vector<char>* vis = &m.vis;
  dbsetfilter(block([vis, odd_results] {
                if (!(*vis)[static_cast<std::size_t>(rec())]) return Value::logical(false);
                return odd_results ? Value::integer(1) : Value::logical(true);
              }),
              "random");
}

// What the area shows against what the model says; false on a difference.
bool agrees(Walk& run) {
  const Model& m = run.m;
  Where want{m.cur, m.bof, m.eof, m.found};
  Where got = where();
  std::ostringstream why;
  if (!(got == want)) why << " pointer " << got << ", model " << want;
  Value k = field_get(key_field());
  if (m.numeric) {
    long t = m.phantom() ? 0 : m.tenths[static_cast<std::size_t>(m.cur)];
    if (!k.is_num() || std::lround(k.number() * 10) != t) why << " key " << k.number();
  } else {
    std::string t =
        m.phantom() ? std::string(kKeyLength, ' ') : m.text[static_cast<std::size_t>(m.cur)];
    if (!k.is_chr() || k.text() != t) why << " key '" << k.text() << "'";
  }
  if (why.str().empty()) return true;
  ADD_FAILURE() << run.log.str() << "\n  differs:" << why.str();
  return false;
}

// One random operation on both.
void random_step(Walk& run) {
  Model& m = run.m;
  int op = run.pick(0, 99);
  if (op < 12) {
    run.log << " top";
    dbgotop();
    m.top();
  } else if (op < 22) {
    run.log << " bottom";
    dbgobottom();
    m.bottom();
  } else if (op < 42) {
    run.log << " skip";
    dbskip(1);
    m.skip(1);
  } else if (op < 60) {
    run.log << " skip-1";
    dbskip(-1);
    m.skip(-1);
  } else if (op < 64) {
    int k = run.pick(-3, 3);
    run.log << " skip(" << k << ")";
    dbskip(k);
    m.skip(k);
  } else if (op < 72) {
    int k = run.pick(-1, m.n + 2);
    run.log << " goto(" << k << ")";
    dbgoto(k);
    m.go(k);
  } else if (op < 88 && m.ordered) {
    if (m.numeric) {
      long t = run.random_tenths();
      run.log << " seek(" << t << "/10)";
      dbseek(run.number(t));
      m.seek("", t);
    } else {
      std::string s = run.random_text(run.pick(0, kKeyLength + 1));
      run.log << " seek('" << s << "')";
      dbseek(Value::chr(s));
      m.seek(s.substr(0, kKeyLength), 0);
    }
  } else if (op < 90) {
    bool on = run.chance(70);
    run.log << (on ? " filter" : " nofilter");
    set_filter(run, on);
    if (on) run.log << m.kind;
  } else if (op < 92) {
    char c = "abc"[run.pick(0, 2)];
    run.log << " setf('" << c << "')";
    replace(letter_field(), Value::chr(std::string(1, c)));
    m.change_letter(c);
  } else if (op < 93) {
    m.limit = "abc"[run.pick(0, 2)];
    run.log << " limit('" << m.limit << "')";
    assign(limit_variable(), Value::chr(std::string(1, m.limit)));
  } else if (op < 97) {
    std::string s = run.random_text(kKeyLength);
    long t = run.random_tenths();
    run.log << " change(" << (m.numeric ? std::to_string(t) : "'" + s + "'") << ")";
    replace(key_field(), m.numeric ? run.number(t) : Value::chr(s));
    m.change(s, t);
  } else if (m.n + 2 < static_cast<int>(m.text.size())) {
    run.log << " append";
    dbappend();
    m.append();
  }
}

void random_walks(WalkModelTest& test) {
  const unsigned kTables = 300;
  const int kSequencesPerTable = 10;
  const int kSteps = 30;
  for (unsigned table = 0; table < kTables; ++table) {
    unsigned seed = 20240 + table;
    Walk run{std::mt19937(seed), {}, {}};
    int n = run.pick(0, 3) == 0 ? run.pick(0, 3) : run.pick(4, 40);
    bool numeric = run.chance(50);
    bool ordered = run.chance(75);
    build(run, n, numeric, ordered, static_cast<int>(table));
    if (test.HasFailure()) return;
    for (int s = 0; s < kSequencesPerTable; ++s) {
      run.log.str("");
      run.log << "seed " << seed << " sequence " << s << " (" << run.m.describe() << "):";
      set_filter(run, run.chance(80));
      for (int i = 0; i < kSteps; ++i) {
        random_step(run);
        if (!agrees(run)) return;
      }
    }
    dbcloseall();
  }
}

TEST_F(WalkModelTest, RandomWalksFollowTheRules) {
  random_walks(*this);
}

TEST_F(WalkModelTest, RandomWalksFollowTheRulesWithAnswersByClass) {
  struct AllTables {
    AllTables() { set_filter_classes_from(0); }
    ~AllTables() { set_filter_classes_from(kFilterClassesFrom); }
  } all;
  random_walks(*this);
}

}  // namespace
}  // namespace tavix::testing
