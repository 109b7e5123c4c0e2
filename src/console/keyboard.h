// The keyboard: the type-ahead buffer, the poll and INKEY (floor 2, console).
//
// Keys enter the type-ahead buffer whenever the keyboard is polled: before
// every key read and, through the poll hook (poll.h), regularly while the
// program computes. The poll also takes up the cancel keys: Alt+C found among
// the keys, or the break flag a signal set, ends the run at once (cancel.h);
// neither is ever stored.
#pragma once

#include <cstddef>

namespace tavix {

class TypeAhead {
 public:
  static constexpr int kSlots = 50;  // holds at most kSlots - 1 keys

  bool empty() const { return head_ == tail_; }
  bool full() const { return (tail_ + 1) % kSlots == head_; }
  int size() const { return (tail_ - head_ + kSlots) % kSlots; }
  // Stores a key; a key that arrives while the buffer is full is lost.
  bool push(int key);
  int pop();
  void clear() { head_ = tail_ = 0; }

 private:
  int slots_[kSlots] = {};
  int head_ = 0;
  int tail_ = 0;
};

TypeAhead& typeahead();

// The poll: moves every key that has arrived into the type-ahead buffer and
// acts on the cancel keys. Installed as the poll hook by the console's start.
void poll_keyboard();

// INKEY(0): the next key, waiting as long as it takes; mouse presses are
// not keys and are passed over. When the input has
// ended (standard input of the plain back end), Enter: a read then ends, the
// wait prompt returns and the alert takes its current choice.
int inkey0();

// True when no further key can arrive and the type-ahead buffer is empty.
bool keyboard_input_ended();

}  // namespace tavix
