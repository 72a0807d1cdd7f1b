// A small skinned model source for the model writer and model reader tests:
// a root bone, an arm bone one unit along x, a texture "skin.png" of white
// RGBA pixels, a material "skin" with it as its diffuse map, and a mesh
// "sleeve" of one triangle bound to both bones.
#pragma once

#include <string>
#include <vector>

#include "model/ModelSource.h"

namespace bvtest {

// Adds the arm to source and returns the arm bone's node.
inline int AddSkinnedArm(bvmodel::SourceBuilder& source, const std::string& rootName, int textureSize,
                         const std::string& textureEncoding)
{
    const int root = source.AddNode(rootName, -1);
    const int arm = source.AddNode("arm", root, {1, 0, 0});
    const int texture = source.AddTexture("skin.png", textureSize, textureSize,
                                          std::vector<uint8_t>(size_t(textureSize) * textureSize * 4, 255),
                                          textureEncoding);
    const int material = source.AddMaterial("skin", {{"Diffuse color", texture}});
    bvmodel::SourceBuilder::Vertices v;
    v.positions = {0, 0, 0, 2, 0, 0, 2, 1, 0};
    v.joints = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    v.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    source.AddMesh("sleeve", root, v, {{{0, 1, 2}, material}}, {root, arm});
    return arm;
}

}  // namespace bvtest
