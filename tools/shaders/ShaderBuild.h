// The shader build: turns the shader sources (one GLSL source pair a family,
// features as #defines) into the engine's shader files and the program list
// "initstrings.bin".
//
// Sources (a folder):
//   programs.txt      the manifest, one item a line ('#' starts a comment):
//                       source NAME FEATURE...         NAME.vert and NAME.frag; FEATURE i is mask bit i
//                       family SELECTOR NAME           a selector's whole range (qmShaders); the
//                                                      selector's feature i is NAME's feature i
//                       program NUMBER NAME FEATURE... one built-in program with those features set
//   NAME.vert/.frag   GLSL bodies for the device (see d3d9/D3D9ShaderData.h).
//                     `#include "file"` pulls in another file of the folder;
//                     `//@constant NAME REGISTER [COUNT]` declares a constant
//                     table entry (REGISTER cN, bN, sN or vsN).
//
// Every program 0..4332 gets one (source, feature mask) from a family or a
// program line. A shader file holds the stage's source with `#define FEATURE 1`
// for each set feature that the stage's text names; stages that come out the
// same share one file, named NAME.vs / NAME.ps, or NAME_<hex mask>.vs / .ps
// when features are set. So programs that nothing distinguishes yet share the
// family's base shaders, and a feature takes effect as soon as a source uses it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bvshaders {

struct ProgramShaders {
    std::string vertexFile;  // file names inside the package
    std::string pixelFile;
};

struct ShaderBuildResult {
    // File name -> contents: every shader file and "initstrings.bin".
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<ProgramShaders> programs;  // one a program, in program order
};

// Builds everything from the source folder; the package name goes in front of
// the list's asset names ("_qmshaders:basic.vs"). False with a message
// (file and line where there is one) when anything is wrong.
bool BuildShaders(const std::string& sourceDir, const std::string& packageName, ShaderBuildResult* out,
                  std::string* error);

// The program list of the engine's format from the programs' file names.
std::vector<uint8_t> WriteProgramList(const std::string& packageName, const std::vector<ProgramShaders>& programs);

}  // namespace bvshaders
