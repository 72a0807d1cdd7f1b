// Level layout writer: builds the level layout files (.lvb, the layout in
// framework/frSpawnController.h) that the spawn controller reads, from a
// text form, for the tests and the demo data; and reads a checked layout
// back as that text (bvlvb --list).
//
// Text form: the description text of DescWriter.h (one item a line, '#'
// comments), with these further items:
//
//   entity frEntity            # an entity record: description items follow
//   no_spawn_point             # the record gets no spawn point
//   extra frEntity             # an extra spawn record (always a spawn point)
//   entity_ref 2656 guard      # at description byte 2656 (one of the type's
//                              # entity reference fields), the entity record
//                              # named "guard" (its name field); #N names
//                              # record N, none writes -1
//   spline_ref 100 track       # the same for the type's spline references
//   entity_list guard #4       # the type's entity list, ended by -1
//   spline track               # a spline record named "track" (the name is
//   point 0 0 0                # not stored): bvspline's point and step items
//   step 1                     # follow (tools/spline/SplineWriter.h)
//   third                      # a third-kind record (an empty block)
//
// The reference fields of a type are -1 unless given, and only the items
// above write them. A record must be large enough for its type's reference
// fields and list ("size N"). Records are named by their description's name
// field; a name that several entity records share must be written #N.
//
// File: the 64-byte header, the entity, spline, third and extra tables,
// then the records in that order, each starting on a 4-byte boundary.
#pragma once

#include <string>
#include <vector>

#include "base/qmTypes.h"
#include "desc/DescWriter.h"

namespace bvdesc {

struct LayoutRecord {
    DescRecord desc;
    bool noSpawnPoint = false;
};

struct LayoutParts {
    std::vector<LayoutRecord> entities;
    std::vector<std::vector<u8>> splines;  // spline records as stored
    u32 thirdCount = 0;
    std::vector<LayoutRecord> extras;
};

// Packs the parts as they are (no check; tests build broken files from it).
std::vector<u8> PackLayout(const LayoutParts& parts);

// Parses the text form, resolves the references and packs the file; false
// with the error (naming the line) when the text is wrong. (bvlvb runs the
// engine's check on the result before it writes it.)
bool BuildLayoutFile(const std::string& text, std::vector<u8>& out, std::string& error);

// The text form of a layout that passed the engine's check: entity and
// extra records with their description items (DescWriter's text form),
// their layout items, and the splines (named spline_N) and third records.
bool FormatLayoutFile(const u8* data, size_t size, std::string& out, std::string& error);

}  // namespace bvdesc
