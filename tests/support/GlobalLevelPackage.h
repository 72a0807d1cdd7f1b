// The smallest level a game environment loads: a "Global" environment takes
// its files from "Global.pak" at once. Its groove set holds one groove
// ("main", DXT1 tiles on 2048-pixel pages) and its tile tree claims a tree
// it does not hold, so the level goes on without grooves; the layout
// (optional) is written from the level layout text (tools/desc). The entity
// template file the spawn controller needs goes into "autoload.pak".
//
// For a FileSystemTest (its WritePak, WriteFile and Load); the target links
// bv_desctools.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "desc/DescWriter.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"

namespace GlobalLevelPackage {

typedef std::vector<std::pair<std::string, std::string>> Files;

// autoload.pak's entity templates: one frEntity named "Marker".
inline void TemplateFiles(Files& out)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText("entity frEntity\ntemplate Marker\n", records, error)) << error;
    std::vector<u8> templates;
    ASSERT_TRUE(bvdesc::BuildTemplateFile(records, templates, error)) << error;
    out = {{frSpawnController::kTemplateFileName, std::string(templates.begin(), templates.end())}};
}

// Global.pak's files, with the layout of layoutText when it is given.
inline void LevelFiles(const char* layoutText, Files& out)
{
    std::vector<u8> set(28 + 52, 0);
    const u32 words[7] = {1, 0, 2048, 32, 64, 64, 2};
    std::memcpy(set.data(), words, sizeof(words));
    std::memcpy(&set[28], "main", 4);
    const u32 dxt1 = 4;
    std::memcpy(&set[28 + 44], &dxt1, 4);
    out = {{"Global:Global.lgb", std::string(set.begin(), set.end())},
           {"Global:Global.lqb", std::string("\x01\0\0\0", 4)}};
    if (layoutText) {
        std::vector<u8> layout;
        std::string error;
        ASSERT_TRUE(bvdesc::BuildLayoutFile(layoutText, layout, error)) << error;
        out.push_back({"Global:Global.lvb", std::string(layout.begin(), layout.end())});
    }
}

}  // namespace GlobalLevelPackage
