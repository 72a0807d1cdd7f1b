// qmMoviePlayer: plays a full-screen movie with its soundtrack. A component
// the front end attaches to an entity, and a singleton (at most one exists).
//
// Play("package:name", pass) reads "package:name.ivf" (VP8 frames in an IVF
// file, see qmIvfFormat), decodes it with libvpx (qmVp8Decoder) into Y, U and
// V textures that a qmRenderObjectMovie in the pass draws through the YUV
// shader, and plays "package:name.mp3" from memory on the sound system.
//
// Timing: the player's clock starts at 0 and advances by the time step of
// each Update. A frame is due at pts / frames-per-second (a stamp of 0 keeps
// the previous due time, so the frame after it is decoded at once). Update
// decodes while the clock has reached the due time; frames that are already
// late are decoded but not shown, so after a stall only the last frame due is
// uploaded. After the last frame the player is finished: the picture stays
// and the soundtrack may go on until Stop, the next Play or the destructor.
//
// A damaged file never reads past its end: a bad header refuses the movie, a
// frame that reaches past the end (or fails to decode) ends it there; both
// are reported through the assertion reporter.
//
// Game thread only. Textures and the render object are never freed here:
// they go through the render release list.
#pragma once

#include "component/qmComponent.h"
#include "files/qmFileRef.h"
#include "framework/qmIvfFormat.h"
#include "framework/qmVp8Decoder.h"

class qmRenderObjectMovie;
class qmRenderPass;

namespace FMOD {
class Channel;
class Sound;
class System;
}  // namespace FMOD

// Where the frame loop stands in a movie's frames.
struct qmMovieTimeline {
    const u8* data = nullptr;  // the whole file
    u64 size = 0;
    u64 cursor = 0;            // offset of the next frame header
    u32 framesPerSecond = 1;
    f32 clock = 0.0f;          // seconds
    f32 nextFrameTime = 0.0f;  // when the frame decoded last is due
    bool finished = true;
};

// What the frame loop does with the frames it reads.
class qmMovieFrameSink {
public:
    virtual ~qmMovieFrameSink() = default;
    // False ends the movie (the frame failed to decode; already reported).
    virtual bool DecodeFrame(const qmIvfFormat::Frame& frame) = 0;
    // Shows the frame decoded last.
    virtual void ShowFrame() = 0;
};

class qmMoviePlayer : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    explicit qmMoviePlayer(qmComponentContainer* owner = nullptr);
    ~qmMoviePlayer() override;

    // path: a package and a file name joined by a colon, without a ".".
    void Play(const char* path, qmRenderPass* pass);
    void Stop();
    bool IsFinished() const;
    void SetDepth(f32 z);

    void Update(f32 seconds) override;
    s32 GetSubId() const override { return -1; }

    static qmMoviePlayer* PeekSingleton() { return s_singleton; }

    // The frame loop of Update: decodes while the clock (at entry) has
    // reached the due time and the movie is not finished, shows the frames
    // that are not late, then advances the clock by seconds. A frame that
    // reaches past the end of the data is reported and finishes the movie.
    static void RunFrames(qmMovieTimeline& timeline, f32 seconds, qmMovieFrameSink& sink);

    // Is the path an asset name the player accepts?
    static bool IsValidPath(const char* path);

    // For tests and tools: what plays.
    const qmMovieTimeline& GetTimeline() const { return m_timeline; }
    qmRenderObjectMovie* GetRenderObject() const { return m_renderObject; }
    FMOD::Channel* GetChannel() const { return m_channel; }
    u32 GetFramesShown() const { return m_framesShown; }

    // The sound system the soundtracks play on (made on first use).
    static FMOD::System* GetSoundSystem();

private:
    // Flags the picture for release, takes it out of its pass and hands it
    // to the release list now: a pass that is never packed again (the last
    // frames of the program) would otherwise keep it for ever.
    void ReleaseRenderObject();
    class Sink;
    friend class Sink;

    void ReleaseSoundtrack();
    void ShowDecodedFrame();

    f32 m_depth;
    qmRenderObjectMovie* m_renderObject;
    qmRenderPass* m_pass;  // the pass m_renderObject was added to
    qmFileRef m_videoFile;
    qmMovieTimeline m_timeline;
    qmVp8Decoder m_decoder;
    FMOD::Sound* m_sound;
    FMOD::Channel* m_channel;
    u32 m_framesShown;

    static qmMoviePlayer* s_singleton;
};
