// qmRenderObjectMovie: one movie frame over the whole screen, drawn from its
// Y, U and V textures (8-bit single-channel planes, U and V at half size)
// through the YUV movie shader (program 111).
//
// Game thread: the movie player replaces the textures (handing the old ones
// to the release list) and, when it is done with the object, sets the
// release flag instead of deleting it; the next Pack takes the object out of
// its pass and hands it to the release list, which deletes it (and releases
// the textures it still holds) once the GPU has finished the frame.
#pragma once

#include "render/qmRenderObject.h"

class qmTexture;

class qmRenderObjectMovie : public qmRenderObject {
public:
    static constexpr s32 kMovieProgram = 111;

    qmRenderObjectMovie();
    // Render or release-list thread: releases and frees the textures it holds.
    ~qmRenderObjectMovie() override;

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    qmTexture* m_textures[3];   // Y, U, V; null until the first frame
    f32 m_textureScaleX;        // shown width / buffer width
    u8 m_release;
};
