// DemoCaption: the demo level's caption, a marked-up string of the Flash
// movies' string table ("global:localization.ltb", id "Demo_Caption", in the
// current text region) shown in the top-left corner of the HUD through a
// text component: a coloured title, a waving phrase and a shaking word (the
// game's "font", "wave" and "shake" tags), with a drop shadow.
//
// The world makes it once the demo level is loaded and updates it each
// frame; the text moves (wave and shake) with the frame time. Without the
// table or the string (reported) or without the engine's font (reported by
// the text) it shows nothing.
#pragma once

#include "base/qmTypes.h"

class qmRenderPass;
class qmTextComponent;

class DemoCaption {
public:
    static constexpr const char* kStringId = "Demo_Caption";
    static constexpr const char* kFontName = "_fonts:inconsolata.otf";
    static constexpr u32 kPixelSize = 36;
    // Text and shadow colours (ARGB) and the shadow's offset.
    static constexpr u32 kColor = 0xFFFFFFFFu;
    static constexpr u32 kShadowColor = 0xFF000000u;
    static constexpr f32 kShadowOffset = 3.0f;  // in the font's pixels
    // Distance of the text from the view's top-left corner, world units.
    static constexpr f32 kMargin = 0.4f;

    // The caption in the pass, for a view of that size in world units
    // centred on the origin (the overlay camera's).
    DemoCaption(qmRenderPass* pass, f32 viewWidth, f32 viewHeight);
    ~DemoCaption();
    DemoCaption(const DemoCaption&) = delete;
    DemoCaption& operator=(const DemoCaption&) = delete;

    void Update(f32 seconds);

    // The string as read (empty when none was found).
    const char* GetText() const { return m_text; }
    // Null when there was nothing to show.
    qmTextComponent* GetComponent() const { return m_component; }

    // The caption of the loaded string table in the current region, copied
    // into out (cut to outSize - 1 bytes); false (and out empty) when the
    // table or the string is missing, which is reported.
    static bool ReadCaption(char* out, u32 outSize);

private:
    enum { kTextSize = 512 };
    char m_text[kTextSize];
    qmTextComponent* m_component;
};
