// A 4,000-character marked-up text (colour, wave and shake tags, a few
// accented letters) formatted, laid out and packed through a text component
// with a warm glyph cache, against FreeType loading and rendering the glyphs
// of the same characters (FT_Load_Char + FT_Render_Glyph), which is what
// every drawn character would cost without the cache. Goal: the text at
// least 10x faster than the baseline.
//
// The set-up is the engine's own: a hidden window with a render device (on
// the headless video driver when there is no display), the file system job
// on its own thread with a package holding the engine's font in a temporary
// folder, the font manager and the game's markup tags.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTextComponent.h"
#include "render/qmTextFormatter.h"
#include "render/qmTextTag.h"
#include "support/BenchEngine.h"
#include "support/RatioReporter.h"
#include "text/qmUnicodeReader.h"
#include "win32/Win32.h"

namespace {

const char* const kFontName = "_fonts:inconsolata.otf";
const u32 kPixelSize = 18;
const u32 kTextLength = 4000;
const u32 kLineChars = 140;  // the wrapping width, in characters of the face
const f32 kFrameTime = 1.0f / 60.0f;

// The game's tags that this text uses.
qmTextTagFactoryT<qmTextColorTag> s_fontTag("font");
qmTextTagFactoryT<qmTextShakeTag> s_shakeTag("shake");
qmTextTagFactoryT<qmTextWaveTag> s_waveTag("wave");
qmTextTagFactory* const s_tags[] = {&s_fontTag, &s_shakeTag, &s_waveTag};

// Sentences with tags, repeated to 4,000 bytes.
std::string MarkedUpText()
{
    const char* const pieces[] = {
        "The <font color=FFC040>brass</font> gates of the valley open at dawn, ",
        "and the <wave>river of light</wave> runs under the old bridge. ",
        "Déjà vu: the clockwork <shake>guardian</shake> wakes and counts its gears, ",
        "<font c=80C0FF>one, two, three</font>, while über-careful climbers ",
        "cross the <wave speed=4>swaying</wave> planks over the <shake offsetx=0.1>rumbling</shake> mill. ",
    };
    const u32 count = sizeof(pieces) / sizeof(pieces[0]);
    std::string text;
    // Whole pieces (no tag or UTF-8 sequence cut), then plain words.
    for (u32 i = 0; text.size() + std::string(pieces[i % count]).size() <= kTextLength; ++i)
        text += pieces[i % count];
    while (text.size() + 4 <= kTextLength)
        text += "and ";
    text.append(kTextLength - text.size(), '.');
    return text;
}

// The code points that draw (those outside the tags).
std::vector<u32> DrawnCodePoints(const std::string& text)
{
    std::vector<u32> out;
    qmUnicodeReader reader(text.c_str());
    bool inTag = false;
    for (u32 c = reader.Advance(); c != 0; c = reader.Advance()) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
            inTag = false;
        else if (!inTag)
            out.push_back(c);
    }
    return out;
}

std::vector<uint8_t> FontBytes()
{
    std::ifstream in(BV_FONT_FILE, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The window, the render device, the file system job with the font's
// package, the font manager and the tag table.
class Engine {
public:
    Engine()
    {
        InitBenchEngine();
        qmSystem::Init();
        m_device = std::make_unique<BenchDevice>("TextBench");
        m_font = FontBytes();
        m_package = std::make_unique<BenchPackage>("text_bench", "fonts.pak", BenchPackage::Files{{kFontName, m_font}});
        qmFontManager::Init();
        qmTextFormatter::SetTagTable(s_tags, static_cast<s32>(sizeof(s_tags) / sizeof(s_tags[0])));
    }
    ~Engine()
    {
        qmTextFormatter::SetTagTable(nullptr, 0);
        qmFontManager::Shutdown();
        RunReleaseList();
        m_package.reset();
        m_device.reset();
    }

    // What the texts handed to the release list goes, as the release-list
    // job would.
    static void RunReleaseList()
    {
        qmRenderCommandList& releases = qmRenderReleaseCommands::GetCurrentList();
        releases.Execute();
        releases.Reset(true);
    }

    const std::vector<uint8_t>& GetFont() const { return m_font; }

private:
    std::unique_ptr<BenchDevice> m_device;
    std::vector<uint8_t> m_font;
    std::unique_ptr<BenchPackage> m_package;
};

Engine* g_engine = nullptr;

void BM_Baseline_FreeTypeLoadGlyphs(benchmark::State& state)
{
    const std::vector<u32> codePoints = DrawnCodePoints(MarkedUpText());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::vector<uint8_t>& font = g_engine->GetFont();
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        state.SkipWithError("FreeType refused the font");
        if (library)
            FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        for (u32 c : codePoints) {
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 &&
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codePoints.size()));
}

// Each iteration makes the text again (copy, glyph look-ups, line breaking
// and tags), lays it out for a frame (tags applied, wave and shake) and
// packs it; the replaced render object goes through the release list.
void BM_FormatAndPackText(benchmark::State& state)
{
    const std::string text = MarkedUpText();
    const std::vector<u32> codePoints = DrawnCodePoints(text);
    BenchScene scene;
    qmFont* font = qmFontManager::GetFont(kFontName, kPixelSize, 0);
    if (font)
        font->CacheGlyph('M');
    const qmFontGlyph* wide = font ? font->GetGlyphForCodePoint('M') : nullptr;
    if (!wide) {
        state.SkipWithError("the font did not load");
        return;
    }
    qmTextComponent component(&scene.pass, kFontName, kPixelSize, 0xFFFFFFFFu, text.c_str(), true,
                              wide->GetAdvance() * static_cast<f32>(kLineChars), 0.0f);
    component.Update(kFrameTime);  // warms the glyph cache
    const qmRenderObjectFont* object = component.GetRenderObject();
    const qmTextFormatResult* result = object ? object->GetFormatResult() : nullptr;
    // The whole text must fit the line records, or less is measured.
    if (!result || !result->m_end || *result->m_end != 0) {
        state.SkipWithError("the text did not format whole");
        return;
    }
    state.counters["lines"] = static_cast<double>(result->m_lineCount);
    for (auto _ : state) {
        component.SetText(text.c_str());
        component.Update(kFrameTime);
        scene.Frame();
        Engine::RunReleaseList();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codePoints.size()));
}

BENCHMARK(BM_Baseline_FreeTypeLoadGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatAndPackText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    Engine engine;
    g_engine = &engine;
    const int result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // Time of the FreeType baseline over ours: how many times faster.
        const double speedup = reporter.Ratio("BM_Baseline_FreeTypeLoadGlyphs", "BM_FormatAndPackText");
        if (speedup > 0.0)
            std::printf("format and pack vs FreeType loading the glyphs: %.1fx faster (goal: at least 10x)\n", speedup);
    });
    g_engine = nullptr;
    return result;
}
