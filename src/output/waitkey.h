// The wait prompt (floor 3, output).
#pragma once

#include <string>

namespace tavix {

// __WAIT(): writes "Press any key to continue..." through line output, waits
// for a key and echoes it with QQOUT when its code is 32-255; returns the key
// as a one-character text (the byte 0 for any other key).
std::string wait_key();

}  // namespace tavix
