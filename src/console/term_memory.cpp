// The in-memory back end: showing is only counting.
#include "console/term_memory.h"

#include "console/screen.h"

namespace tavix {

void MemoryBackend::present(Screen& s) {
  ++presents;
  s.clear_damage();
}

}  // namespace tavix
