// gendata: the classification data (classes, subclasses, technology fields).
//
// The classes, their order and their labels are the bundled base map's
// (prep/ipc_classes.h): short plain-English themes, not official titles. The ranking of
// popular subclasses follows what patent offices see most (medicines, data
// processing, digital transmission, semiconductors, ...); the rest follow in
// a fixed pseudo-random order, so the catalogue never depends on the seed.
#include "catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>

#include "prep/ipc_classes.h"

namespace gendata {
namespace {

// The subclasses patent offices see most, most popular first.
const char* const kPopular[] = {
    "A61K", "G06F", "H04L", "H01L", "A61P", "A61B", "H04N", "C07D", "G01N", "H04W",
    "B65D", "C12N", "C08L", "B60R", "G06T", "H01M", "A61F", "G06Q", "C07K", "A61M",
    "H02J", "F16H", "H01R", "B29C", "C08K", "B01D", "B32B", "G02B", "H02K", "F16K",
    "A61Q", "C09D", "G06K", "H05K", "G01S", "C07C", "A23L", "F16L", "B23K", "H04B",
    "B01J", "G05B", "B62D", "E04B", "F02D", "G06N", "H04M", "C12Q", "F16C", "B65G",
};

// Turns the base map's list of classes and the table of technology fields into one Catalogue,
// built once and shared. build() first lays out classes and subclasses in base-map order and notes
// the index of each code, then gives each subclass a popularity by rank, and last resolves the
// codes and names of kFields to indices. The later steps use the indices made by the earlier ones,
// so their order matters. A code or field name that cannot be resolved throws std::out_of_range
// from map::at instead of being skipped.
struct FieldDef {
  const char* name;
  TitleKind kind;
  double weight;
  double trend;
  const char* members;  // blank-separated classes (all their subclasses) or subclasses
  const char* related;  // '|'-separated field names
};

using K = TitleKind;
// The order of the rows counts: it gives the field indices, and a subclass held by two fields has
// the earlier one as its home. B63G, for example, is in Transport through B63 and is named again
// under Weapons and nuclear engineering; its home is Transport. Where a member list is split over
// two string literals, the blank at the end of the first keeps the two codes apart.
const FieldDef kFields[] = {
    {"Electrical machinery", K::Electrical, 1.0, 0.3,
     "F21 H01B H01C H01F H01G H01H H01J H01K H01M H01R H01T H02 H05B H05C H05F",
     "Semiconductors|Thermal processes|Transport"},
    {"Audio-visual technology", K::Electrical, 0.6, 0.0,
     "G09F G09G G10C G10D G10F G10G G10H G10K G11B H04N H04R H04S H05K",
     "Telecommunications|Computer technology|Digital communication"},
    {"Telecommunications", K::Electrical, 0.7, 0.2, "G08C H01P H01Q H04B H04H H04J H04K H04M H04Q",
     "Digital communication|Basic electronic circuits|Audio-visual technology"},
    {"Digital communication", K::Electrical, 0.6, 1.6, "H04L H04W",
     "Telecommunications|Computer technology|IT methods"},
    {"Basic electronic circuits", K::Electrical, 0.4, 0.1, "H03",
     "Telecommunications|Semiconductors|Electrical machinery"},
    {"Computer technology", K::Electrical, 0.9, 1.3,
     "G06C G06E G06F G06G G06K G06M G06N G06T G06V G10L G11C",
     "Digital communication|IT methods|Audio-visual technology"},
    {"IT methods", K::Method, 0.25, 1.9, "G06Q G16",
     "Computer technology|Digital communication|Medical technology"},
    {"Semiconductors", K::Electrical, 0.7, 0.6, "H01L H10",
     "Electrical machinery|Optics|Surface technology"},
    {"Optics", K::Mechanical, 0.6, 0.1, "G02 G03 H01S",
     "Semiconductors|Measurement|Audio-visual technology"},
    {"Measurement", K::Mechanical, 0.8, 0.3,
     "G01B G01C G01D G01F G01G G01H G01J G01K G01L G01M G01P G01Q G01R G01S G01T G01V G01W G04 G12",
     "Control|Biological analysis|Optics"},
    {"Biological analysis", K::Biological, 0.4, 0.4, "G01N",
     "Biotechnology|Medical technology|Measurement"},
    {"Control", K::Electrical, 0.5, 0.4, "G05B G05D G05F G07 G08B G08G G09B G09C G09D",
     "Measurement|Computer technology|Transport"},
    {"Medical technology", K::Mechanical, 1.0, 0.4,
     "A61B A61C A61D A61F A61G A61H A61J A61L A61M A61N H05G",
     "Pharmaceuticals|Biological analysis|IT methods"},
    {"Organic fine chemistry", K::Chemical, 0.6, -0.2, "A61Q C07B C07C C07D C07F C07J C40B",
     "Pharmaceuticals|Basic materials chemistry|Macromolecular chemistry"},
    {"Biotechnology", K::Biological, 0.6, 0.5, "A01H C07G C07H C07K C12M C12N C12P C12Q C12S",
     "Pharmaceuticals|Biological analysis|Food chemistry"},
    {"Pharmaceuticals", K::Chemical, 0.9, 0.2, "A61K A61P",
     "Organic fine chemistry|Biotechnology|Medical technology"},
    {"Macromolecular chemistry", K::Chemical, 0.6, -0.1, "C08",
     "Basic materials chemistry|Surface technology|Other special machines"},
    {"Food chemistry", K::Chemical, 0.4, 0.0,
     "A21D A23B A23C A23D A23F A23G A23J A23K A23L C12C C12F C12G C12H C12J C13",
     "Biotechnology|Other special machines|Basic materials chemistry"},
    {"Basic materials chemistry", K::Chemical, 0.6, -0.2, "A01N A01P A62D C05 C06 C09 C10 C11",
     "Organic fine chemistry|Macromolecular chemistry|Chemical engineering"},
    {"Materials and metallurgy", K::Chemical, 0.5, -0.2, "B22 C01 C03 C04 C14 C21 C22",
     "Surface technology|Machine tools|Chemical engineering"},
    {"Surface technology", K::Chemical, 0.5, 0.0, "B05 B32 C23 C25 C30 H05H",
     "Materials and metallurgy|Semiconductors|Macromolecular chemistry"},
    {"Micro-structures and nanotechnology", K::Mechanical, 0.12, 0.8, "B81 B82",
     "Semiconductors|Surface technology|Measurement"},
    {"Chemical engineering", K::Chemical, 0.6, 0.0, "B01 B02 B03 B04 B06 B07 B08 F25J F26",
     "Environmental technology|Basic materials chemistry|Thermal processes"},
    {"Environmental technology", K::Chemical, 0.4, 0.3,
     "A62B A62C B09 C02 E01F E01H F01N F23G F23J",
     "Chemical engineering|Engines, pumps, turbines|Civil engineering"},
    {"Handling", K::Mechanical, 0.7, 0.0, "B25J B65 B66 B67",
     "Machine tools|Other special machines|Transport"},
    {"Machine tools", K::Mechanical, 0.6, -0.1,
     "B21 B23 B24 B25B B25C B25D B25F B25G B25H B26 B27 B30 B33",
     "Handling|Materials and metallurgy|Mechanical elements"},
    {"Engines, pumps, turbines", K::Mechanical, 0.6, 0.0,
     "F01B F01C F01D F01K F01L F01M F01P F02 F03 F04 F23R",
     "Mechanical elements|Transport|Thermal processes"},
    {"Textile and paper machines", K::Mechanical, 0.5, -0.4,
     "A41H A43D B31 B41 D01 D02 D03 D04B D04C D04G D04H D05 D06B D06C D06G D06H D06J D06L D06M "
     "D06P D06Q D07 D21",
     "Other consumer goods|Handling|Macromolecular chemistry"},
    {"Other special machines", K::Mechanical, 0.7, 0.0,
     "A01B A01C A01D A01F A01G A01J A01K A01L A01M A21B A21C A22 A23N A23P A24B A24C B28 B29 "
     "B44B",
     "Food chemistry|Handling|Macromolecular chemistry"},
    {"Thermal processes", K::Mechanical, 0.5, 0.1,
     "F22 F23B F23C F23D F23H F23K F23L F23M F23N F23Q F24 F25B F25C F25D F27 F28",
     "Engines, pumps, turbines|Chemical engineering|Electrical machinery"},
    {"Mechanical elements", K::Mechanical, 0.8, -0.1, "F15 F16 F17 G05G",
     "Engines, pumps, turbines|Transport|Machine tools"},
    {"Transport", K::Mechanical, 1.0, 0.2, "B60 B61 B62 B63 B64",
     "Mechanical elements|Engines, pumps, turbines|Electrical machinery"},
    {"Furniture and games", K::Mechanical, 0.6, 0.0, "A47 A63",
     "Other consumer goods|Civil engineering|Computer technology"},
    {"Other consumer goods", K::Mechanical, 0.6, -0.2,
     "A24D A24F A41B A41C A41D A41F A41G A42 A43B A43C A44 A45 A46 B42 B43 B44C B44D B44F B68 "
     "D04D D06F D06N",
     "Furniture and games|Textile and paper machines|Other special machines"},
    {"Civil engineering", K::Mechanical, 0.7, 0.0, "E01B E01C E01D E02 E03 E04 E05 E06 E21",
     "Furniture and games|Environmental technology|Materials and metallurgy"},
    {"Weapons and nuclear engineering", K::Mechanical, 0.2, -0.3, "B63G F41 F42 G21",
     "Measurement|Transport|Engines, pumps, turbines"},
};

// A fixed, well-mixed number per code: the order of the unranked subclasses
// and the spread of their main groups.
std::uint64_t code_hash(const std::string& code) {
  // Unsigned arithmetic wraps by definition, so the result is the same on each platform. Changing
  // a constant here changes the order of the unranked subclasses and the group spans, and with
  // them the catalogue.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : code) h = (h ^ c) * 1099511628211ull;
  // Folds the high bits into the low ones, because build() uses the remainder by 40 as well as the
  // order of the whole numbers.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

Catalogue build() {
  Catalogue cat;
  std::map<std::string, int> class_index, sub_index;
  for (const tavix::prep::BaseMapClass& e : tavix::prep::base_map_classes()) {
    const std::string& code = e.code;
    // The length of the code tells a class from a subclass. The list must name a class before its
    // subclasses, as "A01B" looks up "A01" below, and must keep the subclasses of one class
    // together, as a class stores just its first index and a count.
    if (code.size() == 3) {
      IpcClass c;
      c.code = code;
      c.label = e.label;
      c.section = e.section;
      // Taken before the push_back, so the size is the index the new class is about to get.
      class_index[code] = static_cast<int>(cat.classes.size());
      cat.classes.push_back(c);
    } else {
      IpcSubclass s;
      s.code = code;
      s.label = e.label;
      s.cls = class_index.at(code.substr(0, 3));
      // The remainder is 0 to 39, so the span lies between 6 and 45.
      s.group_span = 6 + static_cast<int>(code_hash(code) % 40);
      sub_index[code] = static_cast<int>(cat.subclasses.size());
      IpcClass& c = cat.classes[static_cast<std::size_t>(s.cls)];
      // The count is zero just for the first subclass of a class, so first_subclass is set once.
      // The size is the index of s, which is pushed on the next line.
      if (c.subclass_count++ == 0) c.first_subclass = static_cast<int>(cat.subclasses.size());
      cat.subclasses.push_back(s);
    }
  }
  // The code below sizes its vectors and bounds its loops by the two constants, so a list of
  // another length has to stop here before it leads to a wrong index.
  if (cat.classes.size() != kClassCount || cat.subclasses.size() != kSubclassCount)
    throw std::logic_error("catalogue: wrong number of classes or subclasses");

  // Popularity: the ranked subclasses first, then the rest in hash order;
  // a Zipf-like share by rank.
  std::vector<int> order;
  // Marks what the popular list has placed, so that the rest is added without repeating it: 50
  // ranked subclasses leave 580.
  std::vector<bool> ranked(kSubclassCount, false);
  for (const char* p : kPopular) {
    int i = sub_index.at(p);
    order.push_back(i);
    ranked[static_cast<std::size_t>(i)] = true;
  }
  std::vector<int> rest;
  for (int i = 0; i < kSubclassCount; ++i)
    if (!ranked[static_cast<std::size_t>(i)]) rest.push_back(i);
  // Sorting by a hash of the code, not by index, scatters the sections over the ranks. It also
  // means that a subclass added to the base map leaves the relative order of the others unchanged.
  std::sort(rest.begin(), rest.end(), [&](int a, int b) {
    return code_hash(cat.subclasses[static_cast<std::size_t>(a)].code) <
           code_hash(cat.subclasses[static_cast<std::size_t>(b)].code);
  });
  order.insert(order.end(), rest.begin(), rest.end());
  // Adding 2 to the rank flattens the top: rank 0 gets 1/2^0.9, about 0.54, and rank 1 gets
  // 1/3^0.9, about 0.37, while rank 98 gets about 0.016. The values are relative weights and do
  // not add up to 1.
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    cat.subclasses[static_cast<std::size_t>(order[rank])].popularity =
        1.0 / std::pow(static_cast<double>(rank) + 2.0, 0.9);

  // Names are collected for all fields first; the related names are resolved in a second loop
  // because a row may name a later one, as the first row does with Semiconductors.
  std::map<std::string, int> field_index;
  for (const FieldDef& f : kFields) {
    field_index[f.name] = static_cast<int>(cat.fields.size());
    TechField t;
    t.name = f.name;
    t.kind = f.kind;
    t.weight = f.weight;
    t.trend = f.trend;
    std::istringstream in(f.members);
    std::string code;
    while (in >> code) {
      // A class stands for all its subclasses, which lie in one run from first_subclass: "H03"
      // adds each subclass of H03, "H04L" adds itself alone.
      if (code.size() == 3) {
        const IpcClass& c = cat.classes[static_cast<std::size_t>(class_index.at(code))];
        for (int k = 0; k < c.subclass_count; ++k) t.members.push_back(c.first_subclass + k);
      } else {
        t.members.push_back(sub_index.at(code));
      }
    }
    cat.fields.push_back(t);
  }
  // cat.fields was filled in the order of kFields, so the same index fits both.
  for (std::size_t i = 0; i < cat.fields.size(); ++i) {
    std::string rel = kFields[i].related;
    std::size_t start = 0;
    // Splits at the bars. For "Control|Optics" the first bar is at 7 and the next start is 8; no
    // further bar is found, so the end, 14, serves as one and start becomes 15, which ends the
    // loop. An empty list would look up an empty name and throw.
    while (start <= rel.size()) {
      std::size_t bar = rel.find('|', start);
      if (bar == std::string::npos) bar = rel.size();
      cat.fields[i].related.push_back(field_index.at(rel.substr(start, bar - start)));
      start = bar + 1;
    }
  }
  // A subclass that no field holds keeps -1. Testing for a negative value below lets the first
  // field win over later ones.
  cat.home_field.assign(kSubclassCount, -1);
  for (std::size_t f = 0; f < cat.fields.size(); ++f)
    for (int s : cat.fields[f].members)
      if (cat.home_field[static_cast<std::size_t>(s)] < 0)
        cat.home_field[static_cast<std::size_t>(s)] = static_cast<int>(f);
  return cat;
}

}  // namespace

const Catalogue& catalogue() {
  // The language runs this initialisation once, even when several threads make the first call. If
  // build() throws, the next call tries again. The reference stays valid until the program ends.
  static const Catalogue cat = build();
  return cat;
}

}  // namespace gendata
