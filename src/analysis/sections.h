// The sections of the main procedure TAVIX that run once per year window and
// level (floor 4, analysis): class weighting and the window output files.
//
// They run inside TAVIX's own call frame and report TAVIX's line numbers.
// The four-character level runs the same statements as the three-character
// level further down the procedure, so each section takes the level's line
// offset.
#pragma once

#include "core/callstack.h"
#include "core/symbol.h"
#include "forms/forms.h"

namespace tavix {

// The walk's part of a level (forms.h): weighting_lines, 0 or 149 (lines
// 116-156 or 265-305); length, 3 or 4 characters of the IPC code; vipc,
// VIPC3 or VIPC4, the code sought in vos.dbf.
struct Level : forms::WalkLevel {
  int output_lines;         // 0 or 145: the outputs' common statements
  const char* map_prefix;   // "vos3" or "vos4"
  const char* vertices;     // "*Vertices 124" or "*Vertices 630"
  const char* vector_file;  // "ipc3.vec" or "ipc4.vec"
  const char* class_list;   // "ipc3.cls" or "ipc4.cls"
};

extern const Level kThreeCharacterLevel;
extern const Level kFourCharacterLevel;

// Class weighting of one level: the weights and counts in vos.dbf.
void class_weighting(Procedure& p, const Level& level);
// The window output files of one level.
void window_outputs(Procedure& p, const Level& level);

}  // namespace tavix
