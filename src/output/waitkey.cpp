// The wait prompt.
#include "output/waitkey.h"

#include "console/keyboard.h"
#include "core/callstack.h"
#include "output/lineout.h"

namespace tavix {

// Prompts and echoes through line output, so while alternate output is on an open alternate file
// gets both texts.
std::string wait_key() {
  Builtin frame("__WAIT");
  qout("Press any key to continue...");
  int k = inkey0();
  if (k < 32 || k > 255) return std::string(1, '\0');
  std::string ch(1, static_cast<char>(k));
  qqout(ch);
  return ch;
}

}  // namespace tavix
