// The level layout writer: references written by record name (and refused
// when they name nothing, the wrong field or too much), errors that name
// their line, and a listing that compiles back to the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desc/LayoutWriter.h"

namespace {

// One refused layout source: a label shown by SCOPED_TRACE, the text given to BuildLayoutFile, and
// a fragment the error must contain somewhere in it, so a row may leave out the "line N:" prefix.
struct WriterRow {
    const char* what;
    const char* text;
    const char* error;
};

}  // namespace

TEST(LayoutWriterTest, RefusesReferencesThatTheLayoutCannotHold)
{
    const WriterRow rows[] = {
        {"unknown name", "entity 50\nname x\nsize 2676\nentity_ref 2656 nobody\n",
         "line 4: there is no entity record named \"nobody\""},
        {"index past the records", "entity 50\nname x\nsize 2676\nentity_ref 2656 #1\n",
         "line 4: there is no entity record #1"},
        {"not a reference field", "entity 50\nname x\nsize 2676\nentity_ref 100 x\n",
         "line 4: byte 100 of type 50 is not an entity reference"},
        {"spline field of an entity reference", "entity 50\nname x\nsize 2676\nspline_ref 2656 x\n",
         "byte 2656 of type 50 is not a spline reference"},
        {"record too short", "entity 50\nname x\n", "line 1: type 50 needs size 2668 or more for its references"},
        {"list past the record", "entity frEntity\nname a\nentity 50\nsize 2668\nentity_list a a\n",
         "line 5: the list needs size 2676 or more"},
        {"extra record naming an entity", "entity frEntity\nname a\nextra 100\nsize 2660\nentity_ref 2656 a\n",
         "line 5: extra spawn records may not name entities"},
        {"two records of one name", "entity frEntity\nname a\nentity frEntity\nname a\nentity 100\nsize 2660\n"
                                    "entity_ref 2656 a\n",
         "line 7: several entity records are named \"a\": write #N"},
        {"references of a type without any", "entity frEntity\nname a\nentity_ref 2656 a\n",
         "line 3: type 4 keeps no references"},
        {"flag on an extra record", "extra frEntity\nno_spawn_point\n",
         "line 2: no_spawn_point takes nothing and belongs to entity records"},
        {"description item after a third record", "third\nname x\n",
         "line 2: \"name\" outside an entity or extra record"},
        {"bad spline item", "entity frEntity\n\nspline s\npoint 0 0 0\nname x\n", "line 5: unknown item \"name\""},
        {"bad description item keeps its line", "entity frEntity\nno_spawn_point\nbogus 1\n",
         "line 3: unknown field \"bogus\""},
    };
    // Each row is built on its own, and only the result and the error are checked, never the
    // output bytes.
    for (const WriterRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<u8> out;
        std::string error;
        EXPECT_FALSE(bvdesc::BuildLayoutFile(row.text, out, error));
        // The fragment is found anywhere in the error rather than matched as a prefix, and the
        // whole error is printed when it is absent.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST(LayoutWriterTest, AListingCompilesBackToTheSameLayout)
{
    // The source uses each kind of record the writer takes: a script entity, a positioned entity,
    // a type 50 entity with a reference by quoted name and a list mixing #index and name, a
    // spline, a third record, and an extra record that refers to the spline.
    const char* text = R"(
entity frScript
name "level script"
radius -1
script "demo:level.lua"
entity frEntity
name "a post"
position 1 2 3
entity 50
name beast
size 2676
entity_ref 2656 "a post"
entity_list #1 beast
no_spawn_point
spline track
point 0 0 0
point 1 1 0
point 2 1 0
point 3 0 0
third
extra 117
name follower
size 108
spline_ref 104 track
)";
    std::vector<u8> layout;
    std::string error;
    // Building must succeed first, because the listing below is made from these bytes and not from
    // the text.
    ASSERT_TRUE(bvdesc::BuildLayoutFile(text, layout, error)) << error;
    std::string listing;
    ASSERT_TRUE(bvdesc::FormatLayoutFile(layout.data(), layout.size(), listing, error)) << error;
    // A name with a blank is listed by its index.
    EXPECT_NE(listing.find("entity_ref 2656 #1\n"), std::string::npos) << listing;
    // A name without blanks comes back as written, and #1 stays an index.
    EXPECT_NE(listing.find("entity_list #1 beast\n"), std::string::npos) << listing;
    // The spline named track is listed as spline_0; because the rebuild below must equal the
    // layout, the spline's own name does not reach the bytes.
    EXPECT_NE(listing.find("spline_ref 104 spline_0\n"), std::string::npos) << listing;
    std::vector<u8> rebuilt;
    // The listing goes back through the writer, and a failure prints the listing next to the
    // error.
    ASSERT_TRUE(bvdesc::BuildLayoutFile(listing, rebuilt, error)) << error << "\n" << listing;
    // Equal bytes show that the listing carries everything the layout holds, with indices or
    // generated names where the written names cannot stand.
    EXPECT_EQ(rebuilt, layout) << listing;
}
