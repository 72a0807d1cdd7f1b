// Entity description writer: builds the binary description records of the
// engine's entity classes (the layouts of framework/qmEntityDesc.h) from a
// small text form, for the tests and the level tools.
//
// Text form (one item a line; blank lines and lines starting with '#' are
// ignored; values are separated by blanks, a string value may be quoted):
//
//   entity frPointLight          # class name, or a numeric type id
//   position 1 2 0
//   name "street lamp"
//   radius 4
//   group_flags 1 0 1 0
//   colour 1 0.8 0.5
//   pulse_period 2
//
// Every record starts with the defaults of an unplaced entity: scale 1 1 1,
// orientation 1 0 0 0, radius 1, groove -1, everything else zero. The fields
// a class knows are those of its class chain (FieldNames), all taken from
// the entity type table (framework/qmEntityTypes.inc) that the engine's
// populators use too. A game class named by its class ("entity Bee") gets
// its whole description (at least the 80 bytes of the frEntity part); a
// type given by number starts at the frEntity part and is sized with
// "size N" (a named field past its end grows it to the whole description).
// A game class's fields of its own meaning take an integer that fits 32
// bits or a float. Any record takes raw fields:
//   @OFFSET f32|s32|u32|u8 VALUE...    @OFFSET str SIZE TEXT
// Every value is checked: numbers must be complete and finite and fit their
// width, strings must leave room for their terminator, and nothing may be
// written past the record. A finished record must pass the engine's own
// check (qmValidateDesc: a groove index of -1 or more, terminated texts
// ...); type ids run from 0 to 65535.
//
// Template files (.edb, the layout in framework/qmEntityDesc.h) name each
// record as a template:
//   template BeeSingleSpawn      # the template's name (its hash is stored)
//   template_hash 0x1234ABCD     # or the stored hash itself
// Quoted strings take \" \\ and \xHH (any byte) escapes.
#pragma once

#include <string>
#include <vector>

#include "base/qmTypes.h"

namespace bvdesc {

struct DescRecord {
    s32 typeId = -1;
    std::vector<u8> bytes;
    int line = 0;  // line of its "entity" item
    bool hasTemplate = false;  // named as a template (template or template_hash)
    u32 templateHash = 0;
};

// A record of an engine type with its defaults (false for an unknown type
// or a type that is not built from a description).
bool BeginRecord(s32 typeId, DescRecord& out, std::string& error);
// Sets one named field of the record's class chain.
bool SetField(DescRecord& record, const std::string& field, const std::vector<std::string>& values,
              std::string& error);
// The field names a type accepts, in layout order.
std::vector<std::string> FieldNames(s32 typeId);

// Parses the whole text form; on failure the error names the line.
bool ParseDescText(const std::string& text, std::vector<DescRecord>& out, std::string& error);

// The records back to back, each padded to a multiple of 4 bytes; offsets
// receives each record's start.
std::vector<u8> PackRecords(const std::vector<DescRecord>& records, std::vector<u32>* offsets = nullptr);

// A template file of the records: a 16-byte header, the table, then the
// templates (hash, type, description) back to back, so that each
// description runs exactly to the next one (descriptions are read with
// memcpy at any address). False when a record is not named as a template or
// two templates share a hash.
bool BuildTemplateFile(const std::vector<DescRecord>& records, std::vector<u8>& out, std::string& error);
// Reads the templates of a file that passed the engine's check
// (qmValidateTemplateFile): an engine type's record holds its description,
// a game type's every byte up to the next template, the table or the end.
// False when an offset does not fit the file.
bool ReadTemplateFile(const u8* data, size_t size, std::vector<DescRecord>& out, std::string& error);
// The text form of records read back: every field of the class chain that
// the record holds by name; a game type's record that holds its whole
// description by class name, a shorter one by number with its size; bytes
// no field names, and texts without their terminator, as raw u8 rows (rows
// of zeros after byte 80 left out).
// Records with a template are named by template_hash.
std::string FormatDescText(const std::vector<DescRecord>& records);

}  // namespace bvdesc
