/*
 * Plays one movie at a time. Play tears down any earlier movie, adds a movie render object to the
 * pass, loads and header-checks the .ivf file, starts the VP8 decoder and plays the .mp3
 * soundtrack from memory. Only then does it point the timeline at the frames. Update drives
 * RunFrames through a Sink that sends each frame to the decoder and each shown frame to
 * ShowDecodedFrame, which repacks the Y, U and V planes into new textures. Stop and the destructor
 * release the render object, the decoder and the soundtrack; the first player becomes the
 * singleton.
 */
#include "framework/qmMoviePlayer.h"

#include <fmod/fmod.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "input/qmPlatform.h"
#include "memory/qmMemory.h"
#include "render/qmRenderObjectMovie.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "sound/qmSfxManager.h"

qmMoviePlayer* qmMoviePlayer::s_singleton = nullptr;

namespace {

constexpr u32 kMaxPathLength = 120;
const char* const kPlaneNames[3] = {"qmMoviePlayer Y", "qmMoviePlayer U", "qmMoviePlayer V"};

// The platform's suspend and resume notifications (types 0 and 1): a movie
// needs nothing done, only a player to exist.
void OnPlatformNotification(s32)
{
    QM_ASSERT_TEXT(qmMoviePlayer::PeekSingleton() != nullptr, "s_singleton != NULL");
}

}  // namespace

class qmMoviePlayer::Sink : public qmMovieFrameSink {
public:
    explicit Sink(qmMoviePlayer& player) : m_player(player) {}
    bool DecodeFrame(const qmIvfFormat::Frame& frame) override { return m_player.m_decoder.Decode(frame.bytes, frame.size); }
    void ShowFrame() override { m_player.ShowDecodedFrame(); }

private:
    qmMoviePlayer& m_player;
};

FMOD::System* qmMoviePlayer::GetSoundSystem()
{
    // The sound manager's system once it runs; before that (tools, tests) a
    // system of the player's own.
    if (FMOD::System* system = qmSfxManager::GetInstance().GetSystem())
        return system;
    // A function-local static, so the fallback system is built once, on the first call without a
    // sound manager system. If creation or init fails it stays null and later calls return null
    // without retrying; it is released at program exit.
    struct Holder {
        FMOD::System* system = nullptr;
        Holder()
        {
            FMOD_RESULT result = FMOD::System_Create(&system);
            if (result == FMOD_OK)
                result = system->init(32, FMOD_INIT_NORMAL, nullptr);
            if (result != FMOD_OK) {
                qmSystem::DebugPrint("qmMoviePlayer::GetSoundSystem(ERROR) FMOD error %d: %s\n", result,
                                     FMOD_ErrorString(result));
                if (system)
                    system->release();
                system = nullptr;
            }
        }
        ~Holder()
        {
            if (system)
                system->release();
        }
    };
    static Holder s_holder;
    return s_holder.system;
}

qmMoviePlayer::qmMoviePlayer(qmComponentContainer* owner)
    : qmComponent(owner),
      m_depth(0.0f),
      m_renderObject(nullptr),
      m_pass(nullptr),
      m_sound(nullptr),
      m_channel(nullptr),
      m_framesShown(0)
{
    QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
    // A second player asserts and is not made the singleton.
    if (s_singleton == nullptr)
        s_singleton = this;
    qmPlatform::RegisterCallback(0, &OnPlatformNotification);
    qmPlatform::RegisterCallback(1, &OnPlatformNotification);
}

qmMoviePlayer::~qmMoviePlayer()
{
    qmPlatform::UnregisterCallback(0, &OnPlatformNotification);
    qmPlatform::UnregisterCallback(1, &OnPlatformNotification);
    // The callbacks are unregistered before the singleton is cleared below, so no notification
    // arrives once it is null.
    Stop();
    QM_ASSERT_TEXT(s_singleton == this, "s_singleton == this");
    if (s_singleton == this)
        s_singleton = nullptr;
    m_videoFile.Release();
}

bool qmMoviePlayer::IsValidPath(const char* path)
{
    if (!path)
        return false;
    // The limit of 121 stops strnlen early on long input: a result of 121 means the path exceeds
    // 120 characters and is refused.
    const size_t length = strnlen(path, kMaxPathLength + 1);
    if (length == 0 || length > kMaxPathLength)
        return false;
    const char* colon = std::strchr(path, ':');
    // Example: "movies:intro" passes. ":intro", "movies:", "intro" (no colon) and
    // "movies:intro.ivf" fail, the last because the player adds the extensions itself.
    return colon && colon != path && colon[1] != '\0' && std::strchr(path, '.') == nullptr;
}

void qmMoviePlayer::ReleaseSoundtrack()
{
    if (m_channel) {
        // An ended play answers with an invalid handle: nothing to stop.
        m_channel->stop();
        m_channel = nullptr;
    }
    if (m_sound) {
        const FMOD_RESULT result = m_sound->release();
        // A failed release is reported, but the pointer is cleared anyway.
        QM_ASSERT_MSG(result == FMOD_OK, "qmMoviePlayer(ERROR) FMOD error %d: %s\n", result, FMOD_ErrorString(result));
        m_sound = nullptr;
    }
}

void qmMoviePlayer::Play(const char* path, qmRenderPass* pass)
{
    const bool validPath = IsValidPath(path);
    QM_ASSERT_TEXT(validPath, "IsValidPath(path)", "qmMoviePlayer::Play() was not given a valid file path.");
    if (!validPath)
        return;

    // Everything an earlier Play made is torn down before anything new is made, so a second Play
    // replaces the first movie.
    ReleaseRenderObject();
    m_decoder.Destroy();
    ReleaseSoundtrack();
    // A default timeline is finished, so every early return below leaves IsFinished true.
    m_timeline = qmMovieTimeline();
    m_framesShown = 0;

    if (pass) {
        // Without a pass no render object is made, and Update then returns at once, since it needs
        // one.
        m_renderObject = QM_NEW(s_miscHeap) qmRenderObjectMovie();
        if (m_renderObject) {
            m_renderObject->SetDepth(m_depth);
            pass->AddRenderObject(m_renderObject);
            m_pass = pass;
        }
    }

    // Room for a path of up to 120 characters plus ".ivf" or ".mp3" and the terminator.
    char name[kMaxPathLength + 8];
    std::snprintf(name, sizeof(name), "%s.ivf", path);
    qmFileManager::GetFile(&m_videoFile, name);
    const bool videoLoaded = m_videoFile.IsLoaded();
    QM_ASSERT_TEXT(videoLoaded, "IsLoaded()", "qmMoviePlayer::Play(ERROR) %s is not loaded\n", name);
    if (!videoLoaded)
        return;
    qmIvfFormat::Header header = {};
    const u8* data = m_videoFile.GetData();
    const u64 size = m_videoFile.GetSize();
    const char* problem = qmIvfFormat::CheckHeader(data, size, &header);
    QM_ASSERT_TEXT(problem == nullptr,
                   "ivfHeader[0] == 'D' && ivfHeader[1] == 'K' && ivfHeader[2] == 'I' && ivfHeader[3] == 'F'",
                   "qmMoviePlayer::Play(ERROR) Bad IVF file %s: %s\n", name, problem ? problem : "");
    if (problem)
        return;

    if (!m_decoder.Init())
        return;

    std::snprintf(name, sizeof(name), "%s.mp3", path);
    qmFileRef soundFile;
    qmFileManager::GetFile(&soundFile, name);
    FMOD::System* system = GetSoundSystem();
    // The movie still plays, silently, when the .mp3 is missing (reported) or no sound system
    // exists.
    if (soundFile.IsLoaded() && system) {
        FMOD_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        // With FMOD_OPENMEMORY the name argument is read as a pointer to the data, and info.length
        // gives its size.
        info.length = soundFile.GetSize();
        FMOD_RESULT result = system->createSound(reinterpret_cast<const char*>(soundFile.GetData()), FMOD_OPENMEMORY,
                                                 &info, &m_sound);
        if (result == FMOD_OK)
            result = system->playSound(FMOD_CHANNEL_FREE, m_sound, false, &m_channel);
        QM_ASSERT_MSG(result == FMOD_OK, "qmMoviePlayer::Play(ERROR) soundtrack %s: FMOD error %d: %s\n", name,
                      result, FMOD_ErrorString(result));
        if (result != FMOD_OK)
            ReleaseSoundtrack();
    } else {
        QM_ASSERT_TEXT(soundFile.IsLoaded(), "IsLoaded()", "qmMoviePlayer::Play(ERROR) %s is not loaded\n", name);
    }
    // FMOD_OPENMEMORY, unlike FMOD_OPENMEMORY_POINT, copies the data when the sound is created, so
    // the file reference need not outlive createSound.
    soundFile.Release();

    m_timeline.data = data;
    m_timeline.size = size;
    // Frames start right after the 32-byte header. The timeline reads the video file's bytes in
    // place, so m_videoFile stays held while the movie plays.
    m_timeline.cursor = qmIvfFormat::kHeaderSize;
    m_timeline.framesPerSecond = header.framesPerSecond;
    m_timeline.finished = false;
}

void qmMoviePlayer::ReleaseRenderObject()
{
    if (!m_renderObject)
        return;
    // The flag is set before the pass check, so an object the pass no longer lists is still
    // flagged, just not removed or queued here.
    m_renderObject->m_release = 1;
    if (m_pass && m_pass->IsMember(m_renderObject)) {
        m_pass->RemoveRenderObject(m_renderObject);
        qmRenderReleaseCommands::ReleaseRenderObject(m_renderObject);
    }
    m_renderObject = nullptr;
    m_pass = nullptr;
}

void qmMoviePlayer::Stop()
{
    ReleaseRenderObject();
    m_decoder.Destroy();
    ReleaseSoundtrack();
    // The timeline's data pointers are kept; only the finished flag stops further frames.
    m_timeline.finished = true;
}

bool qmMoviePlayer::IsFinished() const
{
    // A player without a render object counts as finished, so a Play without a pass is finished at
    // once.
    return m_renderObject == nullptr || m_timeline.finished;
}

void qmMoviePlayer::SetDepth(f32 z)
{
    m_depth = z;
    if (m_renderObject)
        m_renderObject->SetDepth(z);
}

// The clock read at entry governs the whole call; seconds only moves the clock for the next call.
// Frames are decoded until one is due after the clock, and that frame is shown. Example at 25 fps:
// entering at clock 0.3 after the frame due at 0.12, the frames due at 0.16 to 0.28 are decoded
// but skipped, and the frame due at 0.32 is shown, which ends the loop.
void qmMoviePlayer::RunFrames(qmMovieTimeline& timeline, f32 seconds, qmMovieFrameSink& sink)
{
    const f32 t = timeline.clock;
    while (t >= timeline.nextFrameTime && !timeline.finished) {
        qmIvfFormat::Frame frame = {};
        const char* problem = qmIvfFormat::ReadFrame(timeline.data, timeline.size, timeline.cursor, &frame);
        QM_ASSERT_TEXT(problem == nullptr, "qmMoviePlayer::Update", "qmMoviePlayer::Update(ERROR) Bad IVF file: %s\n",
                       problem ? problem : "");
        if (problem || !sink.DecodeFrame(frame)) {
            timeline.finished = true;
            break;
        }
        // A stamp of 0 leaves the due time of the previous frame, so this frame is judged against
        // that earlier time.
        if (frame.pts != 0)
            timeline.nextFrameTime = static_cast<f32>(frame.pts) / static_cast<f32>(timeline.framesPerSecond);
        // Setting finished here also makes the skip below fail, so the last frame is always shown.
        if (timeline.cursor >= timeline.size)
            timeline.finished = true;
        if (t > timeline.nextFrameTime && !timeline.finished)
            continue;  // late: catch up without showing it
        sink.ShowFrame();
    }
    timeline.clock = t + seconds;
}

void qmMoviePlayer::Update(f32 seconds)
{
    // Update does nothing until Play has made a render object and started the decoder; after Stop,
    // both are gone.
    if (!m_renderObject || !m_decoder.IsLive())
        return;
    Sink sink(*this);
    RunFrames(m_timeline, seconds, sink);
    // Without an audio device the sound system mixes (silently) as it updates.
    if (m_sound)
        if (FMOD::System* system = GetSoundSystem())
            system->update();
}

void qmMoviePlayer::ShowDecodedFrame()
{
    qmVp8Decoder::Planes planes;
    if (!m_renderObject || !m_decoder.GetPlanes(planes))
        return;
    // The previous frame's textures go to the release list before the new ones take their slots,
    // so every shown frame creates three textures.
    for (qmTexture*& texture : m_renderObject->m_textures) {
        if (texture)
            qmRenderReleaseCommands::ReleaseTexture(texture, false);
        texture = nullptr;
    }
    // The chroma planes are half size rounded up: a 641 by 361 picture gives U and V planes of 321
    // by 181.
    const u32 widths[3] = {planes.width, (planes.width + 1) / 2, (planes.width + 1) / 2};
    const u32 heights[3] = {planes.displayHeight, (planes.displayHeight + 1) / 2, (planes.displayHeight + 1) / 2};
    std::vector<u8> packed;
    for (u32 i = 0; i < 3; ++i) {
        // The texture's rows are packed; the decoder's are stride bytes apart.
        packed.resize(static_cast<size_t>(widths[i]) * heights[i]);
        for (u32 y = 0; y < heights[i]; ++y)
            std::memcpy(&packed[static_cast<size_t>(y) * widths[i]],
                        planes.plane[i] + static_cast<ptrdiff_t>(y) * planes.stride[i], widths[i]);
        qmTexture* texture = QM_NEW(g_engineHeap) qmTexture();
        // A failed allocation leaves that plane's slot null, and the remaining planes still go
        // ahead.
        if (!texture)
            continue;
        texture->Init(packed.data(), widths[i], heights[i], 1, QM_BYTE, 1, kPlaneNames[i]);
        m_renderObject->m_textures[i] = texture;
    }
    // The textures are the coded width wide; the scale crops them to the display width. For
    // example, a display width of 636 out of 640 gives 0.99375.
    m_renderObject->m_textureScaleX = static_cast<f32>(planes.displayWidth) / static_cast<f32>(planes.width);
    ++m_framesShown;
}
