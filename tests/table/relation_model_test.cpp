// A relation's positionings against a model: a parent walked mostly forward
// over ascending keys (as the weighting walk goes), a child ordered on the
// key whose filter hides most records, and between the parent's movements
// random disturbances of the child (direct moves, key and field changes,
// new filters, a reassigned variable the filter reads). After each movement
// the child must show what a plain seek through the filter gives. Seeded, so
// a failure names the seed that reproduces it.
#include <algorithm>
#include <random>
#include <sstream>

#include "area_helpers.h"
#include "core/valueops.h"

namespace tavix::testing {
namespace {

using RelationModelTest = TableTest;

struct RelationModel {
  std::mt19937 rng;
  std::ostringstream log;
  std::vector<std::string> parent;  // [recno - 1] the parent's keys
  int pcur = 1;                     // the parent's record; parent.size() + 1: its phantom
  std::vector<std::string> key;     // [recno] the child's keys
  std::vector<long> stamp;          // [recno] place among equal keys
  std::vector<long> year;           // [recno] the child's Y
  std::vector<char> vis;            // [recno] the filter by record
  long stamps = 0;
  bool by_year = false;  // the filter reads Y and the variable NY instead
  long ny = 0;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  std::string random_key() { return std::string(1, "abcde"[pick(0, 4)]) + "abcde"[pick(0, 4)]; }
  int n() const { return static_cast<int>(key.size()) - 1; }
  bool visible(int r) const { return by_year ? year[r] >= ny : vis[r] != 0; }

  // What the child shows after the positioning: the first visible record of
  // the parent's key in key order, else the phantom.
  Where expected() const {
    const int phantom = n() + 1;
    if (pcur > static_cast<int>(parent.size())) return {phantom, true, true, false};
    const std::string& k = parent[static_cast<std::size_t>(pcur - 1)];
    int best = 0;
    for (int r = 1; r <= n(); ++r)
      if (key[r] == k && visible(r) && (best == 0 || stamp[r] < stamp[best])) best = r;
    if (best != 0) return {best, false, false, true};
    return {phantom, n() == 0, true, false};
  }
};

Symbol K() {
  return intern("K");
}
Symbol Y() {
  return intern("Y");
}

void set_child_filter(RelationModel& m) {
  m.by_year = m.chance(50);
  if (m.by_year) {
    Symbol y = Y(), ny = intern("NY");
    dbsetfilter(block([y, ny] { return Value::logical(greater_equal(get(y), get(ny))); }),
                "y >= ny");
    return;
  }
  const int percent = m.pick(0, 3) * 10;  // most records hidden
  for (std::size_t r = 1; r < m.vis.size(); ++r) m.vis[r] = m.chance(percent) ? 1 : 0;
  const std::vector<char>* vis = &m.vis;
  dbsetfilter(block([vis] { return Value::logical((*vis)[static_cast<std::size_t>(rec())] != 0); }),
              "by record");
}

void build(RelationModel& m, int table) {
  const int children = m.pick(0, 5) == 0 ? m.pick(0, 2) : m.pick(10, 60);
  m.key.assign(1, "");
  m.stamp.assign(1, 0);
  m.year.assign(1, 0);
  m.vis.assign(static_cast<std::size_t>(children + 1), 0);
  m.ny = 2000;
  memvars().assign(intern("NY"), Value::integer(m.ny, 4));
  dbselectarea(4);
  ASSERT_TRUE(dbcreate(numbered("rc", table),
                       {TableTest::def("K", "C", 2), TableTest::def("Y", "N", 4)}, true));
  for (int r = 1; r <= children; ++r) {
    m.key.push_back(m.random_key());
    m.stamp.push_back(++m.stamps);
    m.year.push_back(m.pick(1990, 2005));
    dbappend();
    replace(K(), Value::chr(m.key.back()));
    replace(Y(), Value::integer(m.year.back(), 4));
  }
  ASSERT_TRUE(dbcreateindex(numbered("rc", table), "k", field_block("K")));
  set_child_filter(m);
  // The parent's keys ascend, each a few times, with an odd one out.
  m.parent.clear();
  const int parents = m.pick(0, 40);
  for (int i = 0; i < parents; ++i) m.parent.push_back(m.random_key());
  std::sort(m.parent.begin(), m.parent.end());
  for (std::string& p : m.parent)
    if (m.chance(5)) p = m.random_key();
  dbselectarea(1);
  table_of(numbered("rp", table), "K", "C", 2, texts(m.parent));
  dbsetrelation(Value::chr("d"), field_block("K"), "k");
  dbgotop();
  m.pcur = 1;
}

// Something done to the child between two movements of the parent.
void disturb(RelationModel& m) {
  const int op = m.pick(0, 99);
  if (op >= 25) return;
  dbselectarea(4);
  if (op < 5 && m.n() > 0) {
    const int r = m.pick(0, m.n() + 1);
    m.log << " child-goto(" << r << ")";
    dbgoto(r);
  } else if (op < 8) {
    const std::string k = m.random_key();
    m.log << " child-seek('" << k << "')";
    dbseek(Value::chr(k));
  } else if (op < 14 && m.n() > 0) {
    // A changed key: written back, and so put, when the parent next moves.
    const int r = m.pick(1, m.n());
    const std::string k = m.random_key();
    m.log << " child-key(" << r << ",'" << k << "')";
    dbgoto(r);
    replace(K(), Value::chr(k));
    if (k != m.key[static_cast<std::size_t>(r)]) m.stamp[static_cast<std::size_t>(r)] = ++m.stamps;
    m.key[static_cast<std::size_t>(r)] = k;
  } else if (op < 18 && m.n() > 0) {
    const int r = m.pick(1, m.n());
    const long y = m.pick(1990, 2005);
    m.log << " child-y(" << r << "," << y << ")";
    dbgoto(r);
    replace(Y(), Value::integer(y, 4));
    m.year[static_cast<std::size_t>(r)] = y;
  } else if (op < 21) {
    m.log << " filter";
    set_child_filter(m);
  } else {
    m.ny = m.chance(30) ? m.ny : m.pick(1990, 2005);
    m.log << " ny=" << m.ny;
    memvars().assign(intern("NY"), Value::integer(m.ny, 4));
  }
  dbselectarea(1);
}

void move_parent(RelationModel& m) {
  const int n = static_cast<int>(m.parent.size());
  const int op = m.pick(0, 99);
  if (op < 75) {
    m.log << " skip";
    dbskip(1);
    m.pcur = std::min(m.pcur + 1, n + 1);
  } else if (op < 82) {
    m.log << " skip-1";
    dbskip(-1);
    m.pcur = m.pcur > n ? std::max(n, 1) : std::max(m.pcur - 1, 1);
    if (n == 0) m.pcur = 1;
  } else if (op < 90) {
    m.log << " top";
    dbgotop();
    m.pcur = 1;
  } else {
    const int r = m.pick(0, n + 1);
    m.log << " goto(" << r << ")";
    dbgoto(r);
    m.pcur = r >= 1 && r <= n ? r : n + 1;
  }
}

bool child_agrees(RelationModel& m) {
  const Where want = m.expected();
  const Value k = aliased("D", K());
  dbselectarea(4);
  const Where got = where();
  dbselectarea(1);
  std::ostringstream why;
  if (!(got == want)) why << " child " << got << ", model " << want;
  const std::string key_want =
      want.recno <= m.n() ? m.key[static_cast<std::size_t>(want.recno)] : std::string("  ");
  if (!k.is_chr() || k.text() != key_want) why << " key '" << k.text() << "'";
  if (why.str().empty()) return true;
  ADD_FAILURE() << m.log.str() << "\n  differs:" << why.str();
  return false;
}

TEST_F(RelationModelTest, PositioningsFollowTheRules) {
  for (int table = 0; table < 200; ++table) {
    const unsigned seed = 7100 + static_cast<unsigned>(table);
    RelationModel m{std::mt19937(seed), {}, {}, 1, {}, {}, {}, {}, 0, false, 0};
    build(m, table);
    if (HasFailure()) return;
    m.log << "seed " << seed << ":";
    for (int step = 0; step < 120; ++step) {
      disturb(m);
      move_parent(m);
      // Now and then the parent moves on before the child is read.
      if (m.chance(80) && !child_agrees(m)) return;
    }
    dbcloseall();
  }
}

}  // namespace
}  // namespace tavix::testing
