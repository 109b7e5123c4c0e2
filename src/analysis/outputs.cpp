// The window output files, a section of TAVIX (floor 4, analysis): per level
// the map file for VOSviewer, the vector file and the class list, and at the
// three-character level labels.txt.
//
// The map file and the class list are made in two steps, as the procedure
// always did: the lines go into the scratch file temp.txt (through the
// delimited export or line output), and the copy step moves them into the
// final file, dropping the line ends of the first chunk (and, for a map
// file, putting the header line first).
#include "analysis/language.h"
#include "analysis/sections.h"
#include "forms/names.h"
#include "output/delim.h"
#include "output/lineout.h"

namespace tavix {

using namespace names;
using namespace literals;

namespace {

const char* const kMapHeader = "id,label,x,y,normalized weight,cluster";
const std::vector<std::string> kMapFields = {"id", "label", "x", "y", "weight", "cluster"};

// clang-format off

// The copy step from temp.txt into VOUT, starting on line `b`. A map file
// gets the header line (two more statements) and a first chunk of 10 bytes;
// a class list a first chunk of 1 byte.
//
// Mended: the first chunk used to be written as LEN(TRIM(BUFFER)) bytes,
// which dropped blanks that belong to the data (a label 'Tools and parts'
// whose blank fell on the 10th byte became 'Toolsand parts'). The bytes the
// read returned are written, less their line ends; the unread rest of the
// buffer is not.
void copy_step(Procedure& p, int b, const Value& vout, bool header) {
  const int h = header ? 2 : 0;
  const int chunk = header ? 10 : 1;
  p.at(b);          assign(VINP, "temp.txt");
  p.at(b + 1);      assign(VOUT, vout);
  p.at(b + 2);      assign(INFILE, fopen(get(VINP)));
  p.at(b + 4);      assign(OUTFILE, fcreate(get(VOUT)));
  if (header) {
    p.at(b + 5);    assign(BUFFER, Value::chr(std::string(kMapHeader) + "\n"));
    p.at(b + 6);    fwrite(get(OUTFILE), get(BUFFER));
  }
  p.at(b + 5 + h);  assign(BUFFER, space(chunk));
  p.at(b + 6 + h);  assign(V1, fread(get(INFILE), memvar_ref(BUFFER), Value::integer(chunk)));
                    assign(BUFFER, substr(get(BUFFER), 1, get(V1)));
  p.at(b + 7 + h);  assign(BUFFER, strtran(get(BUFFER), "\r\n", ""));
  p.at(b + 8 + h);  assign(BUFFER, strtran(get(BUFFER), "\n", ""));
  p.at(b + 9 + h);  assign(V2, len(get(BUFFER)));
  p.at(b + 10 + h); fwrite(get(OUTFILE), get(BUFFER), get(V2));
  p.at(b + 11 + h); assign(BUFFER, space(512));
  for (;;) {
    p.at(b + 14 + h); assign(V1, fread(get(INFILE), memvar_ref(BUFFER), 512_n));
    p.at(b + 15 + h); assign(BUFFER, strtran(get(BUFFER), "\x1a", " "));
    p.at(b + 17 + h);
    if (less(get(V1), 512_n)) {
      p.at(b + 18 + h); assign(V2, len(trim(get(BUFFER))));
      p.at(b + 19 + h); fwrite(get(OUTFILE), get(BUFFER), get(V2));
      break;
    }
    p.at(b + 22 + h); fwrite(get(OUTFILE), get(BUFFER));
    p.at(b + 24 + h); assign(BUFFER, space(512));
  }
  p.at(b + 26 + h); fclose(get(INFILE));
  p.at(b + 27 + h); fclose(get(OUTFILE));
}

// The vector file: the stored weight of every visible record, weights below
// 0.051 stored as 0 first (line `b` is 202 at the three-character level).
void vector_file(Procedure& p, int b, const Level& level) {
  p.at(b);      dbgotop();
  p.at(b + 1);  set(19, level.vector_file, false);
  p.at(b + 2);  set(18, "on");
  p.at(b + 3);  qout(level.vertices);
  while (p.at(b + 4), !eof()) {
    p.at(b + 5);
    if (less(get(WEIGHT), 0.051_n)) {
      p.at(b + 6); assign(WEIGHT, 0);
    }
    p.at(b + 8);  qout(ltrim(trim(str(get(WEIGHT)))));
    p.at(b + 9);  dbskip(1);
  }
  p.at(b + 11); qout();
  p.at(b + 12); set(19, "");
  p.at(b + 13); set(18, "off");
}

// The ID of every class with a weight above 0.05 into temp.txt (line `b` is
// 217 at the three-character level).
void class_ids(Procedure& p, int b) {
  p.at(b);      dbgotop();
  p.at(b + 1);  ferase("temp.txt");
  p.at(b + 2);  set(19, "temp.txt", false);
  p.at(b + 3);  set(18, "on");
  while (p.at(b + 4), !eof()) {
    p.at(b + 5);
    if (greater(get(WEIGHT), 0.05_n)) {
      p.at(b + 6); qout(trim(str(get(ID))));
    }
    p.at(b + 8);  dbskip(1);
  }
  p.at(b + 10); set(19, "");
  p.at(b + 11); set(18, "off");
}

Value map_file_name(const Level& level) {
  return Value::chr(level.map_prefix) + get(VYEAR) + Value::chr(".txt");
}

}  // namespace

void window_outputs(Procedure& p, const Level& level) {
  const int o = level.output_lines;
  if (level.length == 3) {
    p.at(158); dbgotop();
    p.at(159); set(19, "labels.txt", false);
    p.at(160); set(18, "on");
    p.at(161); qout(kMapHeader);
    p.at(162); qout();
    p.at(163); set(19, "");
    p.at(164); set(18, "off");
    p.at(165); ferase("temp.txt");
    p.at(167); dbdelim("temp.txt", kMapFields);
  } else {
    p.at(307); dbgotop();
    p.at(308); ferase("temp.txt");
    p.at(310); dbdelim("temp.txt", kMapFields);
    p.at(313); dbgotop();
  }
  copy_step(p, 170 + o, map_file_name(level), /*header=*/true);
  vector_file(p, 202 + o, level);
  class_ids(p, 217 + o);
  copy_step(p, 230 + o, Value::chr(level.class_list), /*header=*/false);
}
// clang-format on

}  // namespace tavix
