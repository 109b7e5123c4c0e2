// The names the procedures use: fields of their tables and their memory
// variables, interned once so that every read in the loops is an index.
//
// Floor 3 (forms): the procedures (floor 4) and the set-level forms of
// their loops both name them.
#pragma once

#include "core/symbol.h"

namespace tavix::names {

// Fields.
inline const Symbol NR = intern("NR");
inline const Symbol FILED = intern("FILED");
inline const Symbol FYEAR = intern("FYEAR");
inline const Symbol FIELD_NAME = intern("FIELD_NAME");
inline const Symbol FIELD_TYPE = intern("FIELD_TYPE");
inline const Symbol FIELD_LEN = intern("FIELD_LEN");
inline const Symbol FIELD_DEC = intern("FIELD_DEC");
inline const Symbol INTCLASS = intern("INTCLASS");
inline const Symbol ID = intern("ID");
inline const Symbol LABEL = intern("LABEL");
inline const Symbol WEIGHT = intern("WEIGHT");
inline const Symbol CLUSTER = intern("CLUSTER");
inline const Symbol IPC = intern("IPC");
inline const Symbol COUNT = intern("COUNT");
inline const Symbol YEAR = intern("YEAR");
inline const Symbol IPC3 = intern("IPC3");
inline const Symbol IPC4 = intern("IPC4");

// Memory variables.
inline const Symbol NRYEARS = intern("NRYEARS");
inline const Symbol ENDYEAR = intern("ENDYEAR");
inline const Symbol NYEAR = intern("NYEAR");
inline const Symbol VYEAR = intern("VYEAR");
inline const Symbol VNR = intern("VNR");
inline const Symbol VRECNO = intern("VRECNO");
inline const Symbol N = intern("N");
inline const Symbol VIPC3 = intern("VIPC3");
inline const Symbol VIPC4 = intern("VIPC4");
inline const Symbol VINP = intern("VINP");
inline const Symbol VOUT = intern("VOUT");
inline const Symbol INFILE = intern("INFILE");
inline const Symbol OUTFILE = intern("OUTFILE");
inline const Symbol BUFFER = intern("BUFFER");
inline const Symbol V1 = intern("V1");
inline const Symbol V2 = intern("V2");
inline const Symbol VSUM = intern("VSUM");
inline const Symbol VCOUNT = intern("VCOUNT");
inline const Symbol VRECNO2 = intern("VRECNO2");
inline const Symbol VCOUNT2 = intern("VCOUNT2");
inline const Symbol H = intern("H");
inline const Symbol VCOS = intern("VCOS");
inline const Symbol D = intern("D");
inline const Symbol D3 = intern("D3");
inline const Symbol D4 = intern("D4");

}  // namespace tavix::names
