// Code page 437: the characters the screen's bytes stand for (floor 2, console).
//
// Cells hold bytes; terminals speak UTF-8. Output turns every byte into the
// UTF-8 form of its code page 437 character (box lines, accented letters, the
// glyphs of the control bytes); keyboard input turns a typed character back
// into its byte.
#pragma once

#include <string>

namespace tavix {

// Appends the UTF-8 form of the character of byte b.
void append_cp437_utf8(std::string& out, unsigned char b);

// The byte whose character has code point cp, or -1 when code page 437 has none.
int cp437_from_unicode(char32_t cp);

}  // namespace tavix
