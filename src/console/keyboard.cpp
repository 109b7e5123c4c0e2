// The keyboard: type-ahead ring, poll, INKEY(0).
#include "console/keyboard.h"

#include <vector>

#include "console/backend.h"
#include "console/cancel.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/callstack.h"
#include "core/poll.h"

namespace tavix {

// tail_ names the next free slot, and one slot stays unused so that head_ == tail_ can only mean
// empty. Both indexes wrap, from 49 back to 0.
bool TypeAhead::push(int key) {
  if (full()) return false;
  slots_[tail_] = key;
  tail_ = (tail_ + 1) % kSlots;
  return true;
}

// The caller must test empty() first, as inkey0 does: popping an empty ring moves head_ past
// tail_, and size() then reads 49.
int TypeAhead::pop() {
  int k = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  return k;
}

TypeAhead& typeahead() {
  static TypeAhead t;
  return t;
}

void poll_keyboard() {
  if (g_break_signal != 0) cancel_run();
  Backend* b = screen().backend();
  if (b == nullptr) return;
  static std::vector<int> keys;
  keys.clear();
  // The limit is the room push has left: with 3 keys stored, 50 - 1 - 3 = 46.
  b->read_keys(keys, TypeAhead::kSlots - 1 - typeahead().size());
  if (g_break_signal != 0) cancel_run();
  for (int k : keys) {
    if (k == key::kAltC) cancel_run();  // the keys before it stay stored
    typeahead().push(k);
  }
}

int inkey0() {
  Builtin frame("INKEY");
  for (;;) {
    poll_now();
    if (!typeahead().empty()) {
      int k = typeahead().pop();
      if (key::is_mouse(k)) continue;  // a press that came in after an alert closed
      return k;
    }
    Backend* b = screen().backend();
    // Reached only with the ring empty, so stored keys are handed out before the end of input
    // counts.
    if (b == nullptr || b->input_ended()) return key::kEnter;
    b->wait_keys();
  }
}

bool keyboard_input_ended() {
  Backend* b = screen().backend();
  return typeahead().empty() && (b == nullptr || b->input_ended());
}

}  // namespace tavix
