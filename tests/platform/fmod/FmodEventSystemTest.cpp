// The event system: projects written with the project writer and loaded from
// memory, samples served by a file loader as float WAVs (exact values, so
// the mix is compared against hand-worked numbers), mixed without a device
// (NOSOUND_NRT, one block of 1024 frames an update) and read back with
// getWaveData; one event played on SDL's dummy driver; the demo's media
// folder as the build writes it.
#include <gtest/gtest.h>

#include <fmod/fmod_event.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bvsound/SoundProjectWriter.h"

namespace {

// Exercises the event system end to end through test-owned doubles. FloatWav builds the sample
// bytes that MemoryMedia hands to the system's file loader, under a gate that can hold every read.
// The EventSystemTest fixture then runs in a fixed order: Open turns project text into bytes with
// bvtools and loads them, Play fetches and starts an instance, and MixBlock runs one update and
// reads back one channel of the mixed block. CallbackLog stores each event callback with its
// thread id, so tests can tell a callback delivered by update from one delivered inside the
// caller's own call. The plain TESTs build their own systems for media paths, a real device
// thread, memory hooks and low-level sounds.
constexpr int kEvRate = 44100;
// Frames produced by each update in NRT mode; MixBlock reads exactly this many values, so every
// index a test checks must lie in [0, kBlock).
constexpr int kBlock = FMOD::System::kNrtBlockFrames;

// A 32-bit float WAV (format 3) of interleaved samples.
std::vector<unsigned char> FloatWav(const std::vector<float>& samples, int channels, int rate = kEvRate)
{
    std::vector<unsigned char> out;
    // Appends v little-endian, low byte first: 0x01020304 becomes 04 03 02 01.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    // Four bytes per float, and the count is of interleaved values: 4096 stereo frames are 8192
    // floats, or 32768 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header (8) and body
    // (16), the data header (8) and the data; for 4096 mono floats that is 4+8+16+8+16384 = 16420.
    u32(4 + 8 + 16 + 8 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // A 16-byte fmt body with no extension block.
    u32(16);
    u16(3);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Byte rate is rate × channels × 4; 44100 Hz stereo gives 352800.
    u32(static_cast<uint32_t>(rate * channels * 4));
    // Block align is one frame's bytes: 4 for mono, 8 for stereo.
    u16(static_cast<uint16_t>(channels * 4));
    u16(32);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    for (float f : samples) {
        uint32_t bits = 0;
        // memcpy takes the float's bit pattern without type-punning through a pointer, and u32
        // then writes those bits little-endian.
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    return out;
}

// One value repeated per frame; for stereo the caller interleaves by hand, as the 3D test does.
std::vector<float> Constant(float value, size_t frames)
{
    return std::vector<float>(frames, value);
}

// Files served to the event system, with a count of reads per name and a
// gate that holds every read until opened.
struct MemoryMedia {
    // Guards every field below; Load runs on whatever thread the event system loads from, while
    // tests call SetGate and Reads from the test thread.
    std::mutex lock;
    std::condition_variable opened;
    // Open by default, so loads go through unless a test shuts the gate to watch the LOADING
    // state.
    bool gateOpen = true;
    std::map<std::string, std::vector<unsigned char>> files;
    // Counts each Load call that passes the gate, including calls for names that are not in files.
    std::map<std::string, int> reads;
    // Number of Load calls currently blocked at the gate.
    int waiting = 0;

    // File loader callback; user is the MemoryMedia given to setFileLoader. It blocks while the
    // gate is shut, counts the read, and for a known name copies the bytes into a fresh new[]
    // buffer and reports the byte size.
    static FMOD_RESULT Load(const char* name, unsigned char** data, unsigned int* size, void* user)
    {
        auto& media = *static_cast<MemoryMedia*>(user);
        std::unique_lock<std::mutex> held(media.lock);
        ++media.waiting;
        // The predicate form rechecks gateOpen after every wakeup and does not wait at all when
        // the gate is already open.
        media.opened.wait(held, [&media] { return media.gateOpen; });
        --media.waiting;
        // Counted before the lookup, so a missing name still shows one read.
        ++media.reads[name];
        auto it = media.files.find(name);
        // Unknown names fail with FMOD_ERR_FILE_NOTFOUND and leave data and size untouched.
        if (it == media.files.end())
            return FMOD_ERR_FILE_NOTFOUND;
        *size = static_cast<unsigned int>(it->second.size());
        *data = new unsigned char[it->second.size() + 1];
        std::memcpy(*data, it->second.data(), it->second.size());
        return FMOD_OK;
    }
    void SetGate(bool open)
    {
        std::lock_guard<std::mutex> held(lock);
        gateOpen = open;
        // notify_all wakes every blocked Load, because several samples may be waiting at once.
        opened.notify_all();
    }
    int Reads(const std::string& name)
    {
        std::lock_guard<std::mutex> held(lock);
        // operator[] inserts a zero entry for a name never read, so Reads reports 0 rather than
        // failing.
        return reads[name];
    }
};

// One delivered callback; thread lets a test tell the mixing or audio thread from the thread that
// called into the system.
struct Recorded {
    FMOD::Event* event;
    FMOD_EVENT_CALLBACKTYPE type;
    void* userdata;
    std::thread::id thread;
};

// Callbacks land here (the user data is the recorder).
struct CallbackLog {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Recorded> calls;

    // Event callback with the CallbackLog passed as the callback's user data, so the recorded
    // userdata equals the log's address. It records under the lock and wakes any waiter on
    // arrived.
    static FMOD_RESULT Callback(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void* userdata)
    {
        auto& log = *static_cast<CallbackLog*>(userdata);
        std::lock_guard<std::mutex> held(log.lock);
        log.calls.push_back({event, type, userdata, std::this_thread::get_id()});
        log.arrived.notify_all();
        return FMOD_OK;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> held(lock);
        return calls.size();
    }
};

class EventSystemTest : public testing::Test {
protected:
    // Releases only when Open got far enough to create the system; tests that never call Open
    // leave m_events null.
    void TearDown() override
    {
        if (m_events) {
            EXPECT_EQ(m_events->release(), FMOD_OK);
        }
    }
    // An NRT event system over the source text's project, samples from m_media.
    void Open(const std::string& source)
    {
        // ASSERT_* inside a void helper returns only from Open, not from the test, so each test
        // checks the result of what it fetches next (for example ASSERT_NE on Play's result).
        ASSERT_EQ(FMOD::EventSystem_Create(&m_events), FMOD_OK);
        ASSERT_EQ(m_events->getSystemObject(&m_system), FMOD_OK);
        // Output is chosen before init: NOSOUND_NRT opens no device, so the mixing happens inside
        // update on the test thread.
        ASSERT_EQ(m_system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
        ASSERT_EQ(m_events->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        // The loader is registered before load, so every sample the project names is fetched
        // through m_media.
        ASSERT_EQ(m_events->setFileLoader(MemoryMedia::Load, &m_media), FMOD_OK);
        FmodProjectFormat::Project project;
        std::string error;
        // Failure prints the parser's error text next to the assertion.
        ASSERT_TRUE(bvtools::ParseSoundSource(source, &project, &error)) << error;
        const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(project);
        // The struct's size comes first and the byte length second; with this info, load treats
        // its first argument as an in-memory project rather than a file name.
        FMOD_EVENT_LOADINFO info = {sizeof(FMOD_EVENT_LOADINFO), static_cast<unsigned int>(bytes.size())};
        // No project handle is wanted here, hence the null third argument.
        ASSERT_EQ(m_events->load(reinterpret_cast<const char*>(bytes.data()), &info, nullptr), FMOD_OK);
    }
    // Uses EXPECT rather than ASSERT so the helper can return a value; a failed fetch returns
    // null, which callers catch with ASSERT_NE.
    FMOD::Event* Play(unsigned int id)
    {
        FMOD::Event* event = nullptr;
        EXPECT_EQ(m_events->getEventBySystemID(id, FMOD_EVENT_DEFAULT, &event), FMOD_OK);
        if (event) {
            EXPECT_EQ(event->start(), FMOD_OK);
        }
        return event;
    }
    // One update; the block's frames of one output channel.
    std::vector<float> MixBlock(int channel = 0)
    {
        // Every call advances playback by one block, so reading left and then right takes two
        // updates and two consecutive blocks.
        EXPECT_EQ(m_events->update(), FMOD_OK);
        std::vector<float> out(kBlock);
        // Fills kBlock values for the requested output channel from the block just mixed.
        EXPECT_EQ(m_system->getWaveData(out.data(), kBlock, channel), FMOD_OK);
        return out;
    }
    FMOD::EventCategory* Category(const char* name)
    {
        FMOD::EventCategory* category = nullptr;
        EXPECT_EQ(m_events->getCategory(name, &category), FMOD_OK) << name;
        return category;
    }

    // Declared before m_events; TearDown releases the system while m_media still exists, so the
    // loader's user pointer stays valid for as long as the system can call it.
    MemoryMedia m_media;
    FMOD::EventSystem* m_events = nullptr;
    FMOD::System* m_system = nullptr;
};

// ---------------------------------------------------------------- volumes

TEST_F(EventSystemTest, GainIsTheProductOfEventProjectAndCategoryChainVolumesClampedToUnit)
{
    // A looping DC level of 0.5 on one channel, so every mixed frame equals the product of the
    // gains.
    m_media.files["dc.wav"] = FloatWav(Constant(0.5f, 4096), 1);
    Open("category music\n"
         "category quiet music volume=0.8\n"
         "group G\n"
         "event E group=G category=quiet samples=dc.wav loop volume=0.5\n");
    FMOD::Event* event = Play(0);
    ASSERT_NE(event, nullptr);
    // Row two, worked out: 0.5 × 0.5 × master 0.5 × music 0.5 × quiet 0.8 × event 0.5 = 0.025.
    // setVolume on quiet replaces its project volume of 0.8, while the event's project volume of
    // 0.5 remains a factor next to event->setVolume.
    struct Case {
        float master, music, quiet, event;
        float expected;  // 0.5 (sample) x 0.5 (project) x the clamped volumes
    } cases[] = {
        {1.0f, 1.0f, 0.8f, 1.0f, 0.2f},
        {0.5f, 0.5f, 0.8f, 0.5f, 0.025f},
        {1.5f, 2.0f, 1.0f, 7.0f, 0.25f},           // each clamps to 1
        {-1.0f, 1.0f, 1.0f, 1.0f, 0.0f},           // master below 0 reads 0
        {1.0f, NAN, 1.0f, 1.0f, 0.0f},             // not a number reads 0
        {1.0f, 1.0f, 1.0f, -0.25f, 0.0f},
    };
    // Each row sets all four volumes, so nothing carries over from the row before.
    for (const Case& c : cases) {
        Category("master")->setVolume(c.master);
        Category("music")->setVolume(c.music);
        Category("quiet")->setVolume(c.quiet);
        event->setVolume(c.event);
        // The mono source reaches both output channels at the same level.
        const std::vector<float> left = MixBlock(0);
        const std::vector<float> right = MixBlock(1);
        // The last frame of one block and the first frame of the next both match, which shows the
        // level holds steady across the update boundary.
        EXPECT_NEAR(left[kBlock - 1], c.expected, 1e-6f)
            << c.master << " " << c.music << " " << c.quiet << " " << c.event;
        EXPECT_NEAR(right[0], c.expected, 1e-6f);
    }
    // Preset to -1 so a getVolume that writes nothing would fail the check.
    float read = -1.0f;
    Category("music")->setVolume(3.0f);
    Category("music")->getVolume(&read);
    // getVolume reports the clamped value: 3.0 is stored as 1.0, and -2.0 below as 0.0.
    EXPECT_EQ(read, 1.0f);
    event->setVolume(-2.0f);
    event->getVolume(&read);
    EXPECT_EQ(read, 0.0f);
}

TEST_F(EventSystemTest, PausingAnEventOrAnyCategoryAboveItSilencesItAndHoldsItsPlace)
{
    // Each frame has its own value i/4096, so the value at a frame shows where playback stands in
    // the sample; 4096 frames cover four 1024-frame blocks before the loop wraps.
    std::vector<float> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4096.0f;
    m_media.files["ramp.wav"] = FloatWav(ramp, 1);
    Open("category music\ncategory quiet music\ngroup G\nevent E group=G category=quiet samples=ramp.wav loop\n");
    FMOD::Event* event = Play(0);
    ASSERT_NE(event, nullptr);
    EXPECT_NEAR(MixBlock()[10], ramp[10], 1e-7f);
    Category("music")->setPaused(true);
    // Pausing music, the parent of the event's category quiet, silences the event.
    EXPECT_EQ(MixBlock()[10], 0.0f);
    Category("music")->setPaused(false);
    // Paused while its parent was: the play resumes where it stopped.
    EXPECT_NEAR(MixBlock()[10], ramp[kBlock + 10], 1e-7f);
    // The event's own pause silences it in the same way.
    event->setPaused(true);
    EXPECT_EQ(MixBlock()[10], 0.0f);
    // The ancestor's pause takes effect on its own: unpausing the event while master stays paused
    // keeps the output at zero.
    Category("master")->setPaused(true);
    event->setPaused(false);
    EXPECT_EQ(MixBlock()[10], 0.0f);
    Category("master")->setPaused(false);
    // Two paused updates consumed no frames, so the third block of the play comes out at ramp[2 ×
    // kBlock + 10].
    EXPECT_NEAR(MixBlock()[10], ramp[2 * kBlock + 10], 1e-7f);
}

TEST_F(EventSystemTest, CategoriesFormATreeUnderMasterAndAnswerTheIndexGetCategoryByIndexTakes)
{
    m_media.files["a.wav"] = FloatWav(Constant(0.1f, 16), 1);
    Open("category HighPriority\ncategory music\ncategory footsteps music\ngroup G\n"
         "event E group=G category=footsteps samples=a.wav\n");
    FMOD::Event* info = nullptr;
    // An INFOONLY handle answers questions about the event without starting a play.
    ASSERT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_INFOONLY, &info), FMOD_OK);
    FMOD::EventCategory* category = nullptr;
    ASSERT_EQ(info->getCategory(&category), FMOD_OK);
    // Climb to the child of "master".
    FMOD::EventCategory* parent = nullptr;
    // footsteps' parent is music, and music's parent is master, so top-level project categories
    // hang under master.
    ASSERT_EQ(category->getParentCategory(&parent), FMOD_OK);
    ASSERT_NE(parent, nullptr);
    FMOD::EventCategory* grand = nullptr;
    ASSERT_EQ(parent->getParentCategory(&grand), FMOD_OK);
    EXPECT_EQ(grand, Category("master"));
    FMOD::EventCategory* none = Category("master");
    // none starts out non-null so the check proves the call wrote null for master's missing
    // parent.
    ASSERT_EQ(Category("master")->getParentCategory(&none), FMOD_OK);
    EXPECT_EQ(none, nullptr);
    int index = -1;
    const char* name = nullptr;
    // getInfo gives music's index, which getCategoryByIndex must map back to the same pointer.
    ASSERT_EQ(parent->getInfo(&index, &name), FMOD_OK);
    EXPECT_STREQ(name, "music");
    FMOD::EventCategory* byIndex = nullptr;
    ASSERT_EQ(m_events->getCategoryByIndex(index, &byIndex), FMOD_OK);
    EXPECT_EQ(byIndex, parent);
    EXPECT_EQ(m_events->getCategory("nosuch", &byIndex), FMOD_ERR_EVENT_NOTFOUND);
    // 99 is beyond the few categories in this project.
    EXPECT_EQ(m_events->getCategoryByIndex(99, &byIndex), FMOD_ERR_INVALID_PARAM);
}

// ---------------------------------------------------------------- playback limits

TEST_F(EventSystemTest, AJustFailEventAtItsLimitAnswers83UntilAnInstanceEnds)
{
    m_media.files["a.wav"] = FloatWav(Constant(0.1f, 44100), 1);
    // max=2 justfail: a third simultaneous play is refused rather than replacing an earlier one.
    Open("group G\nevent E group=G samples=a.wav max=2 justfail\n");
    FMOD::Event* first = Play(0);
    FMOD::Event* second = Play(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // A non-null sentinel shows that the failing call clears its output to null.
    FMOD::Event* third = reinterpret_cast<FMOD::Event*>(0x1);
    EXPECT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &third), FMOD_ERR_EVENT_FAILED);
    EXPECT_EQ(static_cast<int>(FMOD_ERR_EVENT_FAILED), 83);
    EXPECT_EQ(third, nullptr);
    // The message for code 83 differs from the message returned for an unknown code.
    EXPECT_STRNE(FMOD_ErrorString(FMOD_ERR_EVENT_FAILED), FMOD_ErrorString(static_cast<FMOD_RESULT>(999)));
    // Both still play.
    FMOD_EVENT_STATE state = 0;
    EXPECT_EQ(first->getState(&state), FMOD_OK);
    EXPECT_TRUE(state & FMOD_EVENT_STATE_PLAYING);
    // Stopping one play frees a slot, so the next fetch succeeds.
    ASSERT_EQ(first->stop(), FMOD_OK);
    EXPECT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &third), FMOD_OK);
    EXPECT_NE(third, first) << "a reused instance gets a new handle";
    // After stop the old handle is dead and reports FMOD_ERR_INVALID_HANDLE, even though its slot
    // now plays again.
    EXPECT_EQ(first->getState(&state), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(EventSystemTest, AnEventAtItsLimitStealsItsOldestPlayWhoseStolenCallbackComesFromTheMixer)
{
    m_media.files["a.wav"] = FloatWav(Constant(0.1f, 44100), 1);
    // Without justfail, max=2 makes a third request take over the oldest play.
    Open("group G\nevent E group=G samples=a.wav max=2\n");
    CallbackLog log;
    FMOD::Event* oldest = Play(0);
    FMOD::Event* newer = Play(0);
    ASSERT_NE(oldest, nullptr);
    ASSERT_NE(newer, nullptr);
    // Callbacks are attached after start; each instance carries its own callback and user data.
    oldest->setCallback(CallbackLog::Callback, &log);
    newer->setCallback(CallbackLog::Callback, &log);
    FMOD::Event* taken = nullptr;
    ASSERT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &taken), FMOD_OK);
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, oldest);
    FMOD_EVENT_STATE state = 0;
    // The stolen handle is invalid at once, while its STOLEN callback is still pending.
    EXPECT_EQ(oldest->getState(&state), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(newer->getState(&state), FMOD_OK);
    EXPECT_EQ(log.Count(), 0u) << "delivered by the mixing thread, not inside getEventBySystemID";
    m_events->update();  // no device: update is the mixing thread
    ASSERT_EQ(log.Count(), 1u);
    // The callback receives the stolen play's old handle pointer, which is no longer valid to call
    // through.
    EXPECT_EQ(log.calls[0].event, oldest);
    EXPECT_EQ(log.calls[0].type, FMOD_EVENT_CALLBACKTYPE_STOLEN);
    EXPECT_EQ(log.calls[0].userdata, &log);
    // The stolen play gets no finished callback later; the newer one ends by stop, on this thread.
    ASSERT_EQ(newer->stop(), FMOD_OK);
    // A stop by the caller delivers EVENTFINISHED synchronously on the calling thread.
    ASSERT_EQ(log.Count(), 2u);
    EXPECT_EQ(log.calls[1].event, newer);
    EXPECT_EQ(log.calls[1].type, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED);
    EXPECT_EQ(log.calls[1].thread, std::this_thread::get_id());
    m_events->update();
    // The next update adds nothing: the stolen play gets no EVENTFINISHED.
    EXPECT_EQ(log.Count(), 2u);
}

// ---------------------------------------------------------------- ends and lengths

TEST_F(EventSystemTest, APlayEndsAtItsLengthOrItsSamplesEndAndALoopWraps)
{
    std::vector<float> ramp(100);
    // i + 1 keeps every frame non-zero, so the first zero marks exactly where the play ended.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * static_cast<float>(i + 1);
    m_media.files["long.wav"] = FloatWav(Constant(0.25f, 44100), 1);
    m_media.files["ramp.wav"] = FloatWav(ramp, 1);
    Open("group G\n"
         "event Cut group=G samples=long.wav length=10\n"      // 441 frames
         "event Short group=G samples=ramp.wav length=1000\n"  // the sample's 100 frames
         "event Whole group=G samples=ramp.wav\n"              // length 0: the sample's
         "event Loop group=G samples=ramp.wav loop length=5\n");
    // ids follow the events' order in the source. Cut: 10 ms × 44100 / 1000 = 441 frames, so frame
    // 440 is the last one that sounds.
    struct Case {
        unsigned int id;
        int lastSounding;  // frame of the block, -1: never ends
    } cases[] = {{0, 440}, {1, 99}, {2, 99}, {3, -1}};
    for (const Case& c : cases) {
        // A fresh log for each case, so the counts below start at zero.
        CallbackLog log;
        FMOD::Event* event = Play(c.id);
        ASSERT_NE(event, nullptr);
        event->setCallback(CallbackLog::Callback, &log);
        const std::vector<float> block = MixBlock();
        // Finished plays report EVENTFINISHED during the same update that ended them.
        if (c.lastSounding >= 0) {
            EXPECT_NE(block[static_cast<size_t>(c.lastSounding)], 0.0f) << c.id;
            EXPECT_EQ(block[static_cast<size_t>(c.lastSounding) + 1], 0.0f) << c.id;
            ASSERT_EQ(log.Count(), 1u) << c.id;
            EXPECT_EQ(log.calls[0].type, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED);
            EXPECT_EQ(log.calls[0].event, event);
        } else {
            // The loop wraps at the sample's 100 frames, and length=5 (about 220 frames) does not
            // end it: frame 1023 plays ramp[23], which is 0.024.
            for (int i : {0, 99, 100, 250, 1023})
                EXPECT_NEAR(block[static_cast<size_t>(i)], ramp[static_cast<size_t>(i) % 100], 1e-7f) << i;
            EXPECT_EQ(log.Count(), 0u);
            // A stop is the only way this loop ends, and it reports EVENTFINISHED right away.
            event->stop();
            EXPECT_EQ(log.Count(), 1u);
        }
    }
    FMOD::Event* info = nullptr;
    // id 0 is Cut; its info reports the length set in the project in milliseconds, and its info
    // handle cannot be started.
    ASSERT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_INFOONLY, &info), FMOD_OK);
    FMOD_EVENT_INFO details = {};
    const char* name = nullptr;
    ASSERT_EQ(info->getInfo(nullptr, &name, &details), FMOD_OK);
    EXPECT_STREQ(name, "Cut");
    EXPECT_EQ(details.lengthms, 10);
    EXPECT_EQ(info->start(), FMOD_ERR_EVENT_INFOONLY);
}

TEST_F(EventSystemTest, EventsTakeTheirSamplesInTurn)
{
    m_media.files["one.wav"] = FloatWav(Constant(0.1f, 2000), 1);
    m_media.files["two.wav"] = FloatWav(Constant(0.2f, 2000), 1);
    // The two samples are taken in order and wrap around: 0.1, 0.2, then 0.1 again.
    Open("group G\nevent E group=G samples=one.wav,two.wav max=1\n");
    for (float expected : {0.1f, 0.2f, 0.1f}) {
        FMOD::Event* event = Play(0);
        ASSERT_NE(event, nullptr);
        EXPECT_NEAR(MixBlock()[5], expected, 1e-7f);
        // The play is stopped before the next fetch, so each pass gets the single slot that max=1
        // allows.
        event->stop();
    }
}

// ---------------------------------------------------------------- 3D

TEST_F(EventSystemTest, ThreeDAttenuationAndPanFollowTheListenerLinearlyBetweenMinAndMaxDistance)
{
    // Stereo source (1.0, 0.6): a 3D event mixes it as mono 0.8.
    std::vector<float> stereo;
    // 4096 interleaved stereo frames of (1.0, 0.6).
    for (int i = 0; i < 4096; ++i)
        stereo.push_back(1.0f), stereo.push_back(0.6f);
    m_media.files["dc.wav"] = FloatWav(stereo, 2);
    Open("group G\nevent Pos group=G samples=dc.wav loop 3d\nevent Flat group=G samples=dc.wav loop\n");
    // From the rows, with min 1 and max 11 set below: attenuation = 1 − (d − 1)/10, clamped to [0,
    // 1], and pan = sideways offset / d. At (3,0,4), d = 5 gives attenuation 0.6 and pan 0.6, so
    // left = 0.8 × 0.6 × 0.4 = 0.192 and right = 0.8 × 0.6 × 1 = 0.48.
    struct Case {
        FMOD_VECTOR listener, forward, event;
        float left, right;  // 0.8 x attenuation x min(1, 1 -/+ pan)
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0.8f, 0.8f},             // at the listener
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0.8f, 0.8f},             // ahead, at the minimum distance
        {{0, 0, 0}, {0, 0, 1}, {6, 0, 0}, 0.0f, 0.4f},             // right, d 6: 1 - 5/10
        {{0, 0, 0}, {0, 0, 1}, {-3, 0, 0}, 0.64f, 0.0f},           // left, d 3: 1 - 2/10
        {{0, 0, 0}, {0, 0, 1}, {3, 0, 4}, 0.8f * 0.6f * 0.4f, 0.48f},  // d 5, pan 3/5
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 20}, 0.0f, 0.0f},            // past the maximum
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, 0.48f, 0.0f},            // facing +x: +z is to the left
        {{10, 0, 0}, {0, 0, 1}, {13, 0, 4}, 0.8f * 0.6f * 0.4f, 0.48f},  // moved listener
    };
    FMOD::Event* positional = Play(0);
    ASSERT_NE(positional, nullptr);
    // Overrides the project's distances for this instance; every expected value in the table
    // assumes 1 and 11.
    ASSERT_EQ(positional->set3DMinMaxDistance(1.0f, 11.0f), FMOD_OK);
    const FMOD_VECTOR up = {0, 1, 0};
    for (const Case& c : cases) {
        // Velocity is passed as null; forward and up set the listener's orientation, and the
        // orientation alone decides which side is left.
        ASSERT_EQ(m_events->set3DListenerAttributes(0, &c.listener, nullptr, &c.forward, &up), FMOD_OK);
        ASSERT_EQ(positional->set3DAttributes(&c.event, nullptr, nullptr), FMOD_OK);
        // The source is constant and looped, so any frame of the block shows the steady gain; the
        // left and right reads come from consecutive updates.
        const float left = MixBlock(0)[100];
        const float right = MixBlock(1)[100];
        EXPECT_NEAR(left, c.left, 1e-5f) << c.event.x << "," << c.event.z;
        EXPECT_NEAR(right, c.right, 1e-5f) << c.event.x << "," << c.event.z;
    }
    // A 2D event ignores its position.
    positional->stop();
    FMOD::Event* flat = Play(1);
    ASSERT_NE(flat, nullptr);
    const FMOD_VECTOR far = {500, 0, 0};
    flat->set3DAttributes(&far, nullptr, nullptr);
    // A 2D event keeps the stereo channels apart at full level, however far its position.
    EXPECT_NEAR(MixBlock(0)[100], 1.0f, 1e-6f);
    EXPECT_NEAR(MixBlock(1)[100], 0.6f, 1e-6f);
    // A minimum equal to the maximum is refused.
    EXPECT_EQ(flat->set3DMinMaxDistance(5.0f, 5.0f), FMOD_ERR_INVALID_PARAM);
    const FMOD_VECTOR bad = {NAN, 0, 0};
    EXPECT_EQ(m_events->set3DListenerAttributes(0, &bad, nullptr, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
    // Only listener 0 is accepted here; index 1 is refused.
    EXPECT_EQ(m_events->set3DListenerAttributes(1, &far, nullptr, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
}

// ---------------------------------------------------------------- loading

TEST_F(EventSystemTest, AGroupLoadsWithoutBlockingReportsLoadingThenReadyAndASecondLoadReadsNothingAgain)
{
    m_media.files["a.wav"] = FloatWav(Constant(0.1f, 64), 1);
    m_media.files["b.wav"] = FloatWav(Constant(0.1f, 64), 1);
    // a.wav is shared by A (in Top) and B (in Top/Sub); b.wav is shared by B and C, but C sits in
    // Other, which is never loaded.
    Open("group Top\ngroup Top/Sub\ngroup Other\n"
         "event A group=Top samples=a.wav\n"
         "event B group=Top/Sub samples=b.wav,a.wav\n"
         "event C group=Other samples=b.wav\n");
    FMOD::EventGroup* top = nullptr;
    ASSERT_EQ(m_events->getGroup("Top", false, &top), FMOD_OK);
    FMOD::EventGroup* sub = nullptr;
    ASSERT_EQ(m_events->getGroup("Top/Sub", false, &sub), FMOD_OK);
    // Preset to 99 so the check proves an unloaded group reports 0.
    FMOD_EVENT_STATE state = 99;
    ASSERT_EQ(top->getState(&state), FMOD_OK);
    EXPECT_EQ(state, 0u);

    // With the gate shut, the loader blocks, and the non-blocking load must come back at once
    // while its reads are held.
    m_media.SetGate(false);
    ASSERT_EQ(top->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
    // Asking again while the load is in progress is accepted as well.
    ASSERT_EQ(top->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
    ASSERT_EQ(top->getState(&state), FMOD_OK);
    EXPECT_EQ(state, FMOD_EVENT_STATE_LOADING);
    // An instance fetched meanwhile waits too and cannot start.
    FMOD::Event* waiting = nullptr;
    // Event 0 is A in Top; with NONBLOCKING, the instance comes back at once and shares the
    // group's pending load.
    ASSERT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_NONBLOCKING, &waiting), FMOD_OK);
    ASSERT_EQ(waiting->getState(&state), FMOD_OK);
    EXPECT_EQ(state, FMOD_EVENT_STATE_LOADING);
    EXPECT_EQ(waiting->start(), FMOD_ERR_NOTREADY);
    m_media.SetGate(true);

    // Polls every 5 ms for up to 2000 tries, about 10 seconds, until the group leaves LOADING.
    for (int tries = 0; tries < 2000; ++tries) {
        top->getState(&state);
        if (state != FMOD_EVENT_STATE_LOADING)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(state, FMOD_EVENT_STATE_READY);
    EXPECT_EQ(m_media.Reads("a.wav"), 1) << "shared by A and B, loaded once";
    EXPECT_EQ(m_media.Reads("b.wav"), 1);
    ASSERT_EQ(waiting->getState(&state), FMOD_OK);
    EXPECT_EQ(state, FMOD_EVENT_STATE_READY);
    EXPECT_EQ(waiting->start(), FMOD_OK);

    // Loaded data is not read again.
    ASSERT_EQ(top->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    EXPECT_EQ(m_media.Reads("a.wav"), 1);
    // Freeing the tree ends its plays with their data; a load reads again.
    ASSERT_EQ(top->freeEventData(nullptr, true), FMOD_OK);
    EXPECT_EQ(waiting->getState(&state), FMOD_ERR_MEDIA_EJECTED);
    EXPECT_EQ(static_cast<int>(FMOD_ERR_MEDIA_EJECTED), 21);
    ASSERT_EQ(top->getState(&state), FMOD_OK);
    EXPECT_EQ(state, 0u);
    // Loading only Sub reads a.wav again, which shows the free did drop it.
    ASSERT_EQ(sub->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    EXPECT_EQ(m_media.Reads("a.wav"), 2);
    ASSERT_EQ(sub->getState(&state), FMOD_OK);
    EXPECT_EQ(state, FMOD_EVENT_STATE_READY);
    unsigned int bytes = 0;
    ASSERT_EQ(sub->getMemoryInfo(0, 0, &bytes, nullptr), FMOD_OK);
    // Mono sources are held as stereo floats: 2 samples × 64 frames × 2 channels × 4 bytes = 1024
    // bytes.
    EXPECT_EQ(bytes, 2u * 64u * 2u * sizeof(float)) << "two samples of 64 stereo float frames";
    // One event's data, by its information handle.
    FMOD::Event* info = nullptr;
    // id 1 is B, the only event in Sub, so freeing its data leaves Sub unloaded.
    ASSERT_EQ(m_events->getEventBySystemID(1, FMOD_EVENT_INFOONLY, &info), FMOD_OK);
    ASSERT_EQ(sub->freeEventData(info, true), FMOD_OK);
    ASSERT_EQ(sub->getState(&state), FMOD_OK);
    EXPECT_EQ(state, 0u);
    FMOD::EventGroup* other = nullptr;
    ASSERT_EQ(m_events->getGroup("Other", false, &other), FMOD_OK);
    EXPECT_EQ(other->freeEventData(info, true), FMOD_ERR_INVALID_PARAM) << "not an event of that group";
}

TEST_F(EventSystemTest, AMissingOrDamagedSampleFailsItsEventsLoadWithAReport)
{
    // A truncated RIFF header with no chunks, which makes the sample unreadable as a sound.
    m_media.files["bad.wav"] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 0, 0};
    m_media.files["good.wav"] = FloatWav(Constant(0.1f, 64), 1);
    Open("group G\n"
         "event Missing group=G samples=gone.wav\n"
         "event Damaged group=G samples=good.wav,bad.wav\n"
         "event Late group=G samples=bad.wav\n");
    // Load failures are reported on stderr; they are captured here and checked at the end.
    testing::internal::CaptureStderr();
    FMOD::Event* event = nullptr;
    // A blocking fetch surfaces the load error directly and returns no instance.
    EXPECT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &event), FMOD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(event, nullptr);
    // good.wav loads, but one damaged sample is enough to fail the event.
    EXPECT_EQ(m_events->getEventBySystemID(1, FMOD_EVENT_DEFAULT, &event), FMOD_ERR_FILE_BAD);
    // Non-blocking: the instance reports the failure once the load ends.
    ASSERT_EQ(m_events->getEventBySystemID(2, FMOD_EVENT_NONBLOCKING, &event), FMOD_OK);
    FMOD_EVENT_STATE state = 0;
    FMOD_RESULT result = FMOD_OK;
    for (int tries = 0; tries < 2000; ++tries) {
        result = event->getState(&state);
        // Stops polling on an error or once LOADING clears; either way, the result holds the
        // load's outcome.
        if (result != FMOD_OK || !(state & FMOD_EVENT_STATE_LOADING))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, FMOD_ERR_FILE_BAD);
    // An instance whose load failed refuses start with the same error.
    EXPECT_EQ(event->start(), FMOD_ERR_FILE_BAD);
    // The same failure again is not reported twice.
    EXPECT_EQ(m_events->getEventBySystemID(1, FMOD_EVENT_DEFAULT, &event), FMOD_ERR_FILE_BAD);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("FMOD::EventSystem::Load(ERROR) sample \"gone.wav\" of event \"Missing\" cannot be read"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sample \"bad.wav\" of event \"Damaged\" is not a sound"), std::string::npos) << log;
    size_t reports = 0;
    // Two reports are expected: gone.wav for Missing and bad.wav for Damaged. Late's failure on
    // the same bad.wav and the repeated fetch of Damaged add none.
    for (size_t at = log.find("(ERROR)"); at != std::string::npos; at = log.find("(ERROR)", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u);
}

// Builds its own system without the fixture's loader, so projects and samples come from
// BV_SOUND_MEDIA_DIR on disk.
TEST(EventSystemFiles, ProjectsAndSamplesAreReadOnlyFromInsideTheMediaFolder)
{
    FMOD::EventSystem* events = nullptr;
    ASSERT_EQ(FMOD::EventSystem_Create(&events), FMOD_OK);
    FMOD::System* system = nullptr;
    events->getSystemObject(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(events->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    ASSERT_EQ(events->setMediaPath(BV_SOUND_MEDIA_DIR), FMOD_OK);
    testing::internal::CaptureStderr();
    // Names that climb out of the folder, absolute paths, a ".." even when it would land back
    // inside, backslashes and the empty name are all refused with INVALID_PARAM.
    for (const char* name : {"../sound/sound.fev", "/etc/passwd", "sfx/../sound.fev", "a\\b.fev", ""})
        EXPECT_EQ(events->load(name, nullptr, nullptr), FMOD_ERR_INVALID_PARAM) << name;
    // A plain relative name that does not exist gets FILE_NOTFOUND rather than INVALID_PARAM.
    EXPECT_EQ(events->load("nosuch.fev", nullptr, nullptr), FMOD_ERR_FILE_NOTFOUND);
    const std::vector<unsigned char> junk = {'B', 'F', 'E', 'V', 0, 0};
    FMOD_EVENT_LOADINFO info = {sizeof(FMOD_EVENT_LOADINFO), static_cast<unsigned int>(junk.size())};
    // A six-byte in-memory buffer is refused as FILE_BAD, and the project reader's error is logged
    // under load's prefix.
    EXPECT_EQ(events->load(reinterpret_cast<const char*>(junk.data()), &info, nullptr), FMOD_ERR_FILE_BAD);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("FMOD::EventSystem::load(ERROR) FmodProject::Read(ERROR)"), std::string::npos) << log;
    // The demo project as the build lays it out: every event's samples decode
    // (WAV and Ogg Vorbis), and the music loops.
    FMOD::EventProject* project = nullptr;
    // Resolved inside the media path; the project handle is requested here, unlike in the fixture.
    ASSERT_EQ(events->load("sound.fev", nullptr, &project), FMOD_OK);
    int count = 0;
    ASSERT_EQ(events->getNumEvents(&count), FMOD_OK);
    ASSERT_GT(count, 0);
    for (int id = 0; id < count; ++id) {
        FMOD::Event* event = nullptr;
        // A DEFAULT fetch loads the event's samples before returning, so memoryused > 0 shows that
        // each event's samples decoded.
        ASSERT_EQ(events->getEventBySystemID(static_cast<unsigned int>(id), FMOD_EVENT_DEFAULT, &event), FMOD_OK) << id;
        FMOD_EVENT_INFO details = {};
        const char* name = nullptr;
        ASSERT_EQ(event->getInfo(nullptr, &name, &details), FMOD_OK);
        EXPECT_GT(details.memoryused, 0) << name;
        if (std::string(name) == "MUSIC_DemoLoop") {
            EXPECT_EQ(details.loops, 1);
            EXPECT_EQ(details.lengthms, 16000);
        }
        // Each instance is stopped before the next event is fetched.
        event->stop();
    }
    EXPECT_EQ(events->release(), FMOD_OK);
}

// ---------------------------------------------------------------- threads

TEST(EventSystemDevice, AnEventsEndArrivesFromTheAudioThreadWhileTheGameThreadHoldsItsOwnLockBetweenCalls)
{
    // The tests run with SDL_AUDIODRIVER=dummy: a device whose thread mixes.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FMOD::EventSystem* events = nullptr;
    ASSERT_EQ(FMOD::EventSystem_Create(&events), FMOD_OK);
    // No setOutput call here, so init opens the default output, and a device thread does the
    // mixing.
    ASSERT_EQ(events->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    FMOD::System* system = nullptr;
    events->getSystemObject(&system);
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_NOSOUND;
    system->getOutput(&output);
    ASSERT_EQ(output, FMOD_OUTPUTTYPE_AUTODETECT) << "the dummy driver should open";
    MemoryMedia media;
    // length=40 on the event gives 40 × 44.1 = 1764 frames, so the play ends by itself well inside
    // the one-second sample.
    media.files["a.wav"] = FloatWav(Constant(0.2f, 44100), 1);
    events->setFileLoader(MemoryMedia::Load, &media);
    FmodProjectFormat::Project project;
    std::string error;
    ASSERT_TRUE(
        bvtools::ParseSoundSource("group G\nevent E group=G samples=a.wav length=40 max=4\n", &project, &error));
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(project);
    FMOD_EVENT_LOADINFO info = {sizeof(FMOD_EVENT_LOADINFO), static_cast<unsigned int>(bytes.size())};
    ASSERT_EQ(events->load(reinterpret_cast<const char*>(bytes.data()), &info, nullptr), FMOD_OK);

    // The callback takes the game's lock, which the game thread holds around
    // its own calls into the event system.
    struct Game {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<std::thread::id> threads;
        FMOD::Event* other = nullptr;
        FMOD::Event* finished = nullptr;
    } game;
    // A captureless lambda converts to the plain callback function pointer that setCallback takes.
    auto callback = [](FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void* user) {
        auto& g = *static_cast<Game*>(user);
        std::lock_guard<std::mutex> held(g.lock);
        float volume = 0.0f;
        // Calls into the event system while holding the game lock, the same order the game thread
        // uses; the test requires that this does not deadlock.
        g.other->getVolume(&volume);  // calls back in under the game's lock
        // threads records every callback, but finished is set only by EVENTFINISHED.
        if (type == FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED)
            g.finished = event;
        g.threads.push_back(std::this_thread::get_id());
        g.ended.notify_all();
        return FMOD_OK;
    };
    FMOD::Event* event = nullptr;
    {
        // The game lock is held around fetching and starting, as a game would hold it. game.other
        // is never started and serves only as a target for calls.
        std::lock_guard<std::mutex> held(game.lock);
        ASSERT_EQ(events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &game.other), FMOD_OK);
        ASSERT_EQ(events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &event), FMOD_OK);
        ASSERT_EQ(event->setCallback(callback, &game), FMOD_OK);
        ASSERT_EQ(event->start(), FMOD_OK);
    }
    // Held for the whole wait loop except during update.
    std::unique_lock<std::mutex> held(game.lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game.threads.empty() && std::chrono::steady_clock::now() < deadline) {
        float volume = 0.0f;
        game.other->getVolume(&volume);
        // wait_for releases the game lock while it waits, so the audio thread's callback can take
        // it.
        game.ended.wait_for(held, std::chrono::milliseconds(5));
        // update runs without the game lock: any callback delivered on this thread locks the same
        // non-recursive mutex.
        held.unlock();
        events->update();
        held.lock();
    }
    ASSERT_EQ(game.threads.size(), 1u);
    // The EVENTFINISHED came from the device's thread, not from the test thread's update.
    EXPECT_NE(game.threads[0], std::this_thread::get_id());
    EXPECT_EQ(game.finished, event);
    held.unlock();
    game.other->stop();
    EXPECT_EQ(events->release(), FMOD_OK);
}

// ---------------------------------------------------------------- odds and ends

TEST_F(EventSystemTest, ParametersAndReverbAreKeptAndAnsweredBack)
{
    m_media.files["a.wav"] = FloatWav(Constant(0.1f, 64), 1);
    // Two reverb presets, indexed in source order: Off is 0 and Cave is 1.
    Open("reverb Off environment=-1 room=-10000\nreverb Cave environment=8 room=-1000 decay=2.91\n"
         "group G\nevent E group=G samples=a.wav\n");
    FMOD::Event* event = nullptr;
    ASSERT_EQ(m_events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &event), FMOD_OK);
    FMOD::EventParameter* parameter = nullptr;
    // The project declares no parameters, yet index 1 exists and is the same parameter that
    // getParameter finds as "param1", because the value written through one is read back through
    // the other.
    ASSERT_EQ(event->getParameterByIndex(1, &parameter), FMOD_OK);
    ASSERT_EQ(parameter->setValue(3.5f), FMOD_OK);
    // A non-finite value is refused, and the stored 3.5 stays.
    EXPECT_EQ(parameter->setValue(INFINITY), FMOD_ERR_INVALID_PARAM);
    FMOD::EventParameter* byName = nullptr;
    ASSERT_EQ(event->getParameter("param1", &byName), FMOD_OK);
    float value = 0.0f;
    ASSERT_EQ(byName->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 3.5f);
    // Valid indices run from 0 to kParametersPerEvent − 1.
    EXPECT_EQ(event->getParameterByIndex(FMOD::EventSystem::kParametersPerEvent, &parameter),
              FMOD_ERR_INVALID_PARAM);
    event->stop();
    EXPECT_EQ(byName->getValue(&value), FMOD_ERR_INVALID_HANDLE) << "parameters die with their play";

    FMOD_REVERB_PROPERTIES cave = {};
    int index = -1;
    ASSERT_EQ(m_events->getReverbPreset("Cave", &cave, &index), FMOD_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(cave.Environment, 8);
    EXPECT_FLOAT_EQ(cave.DecayTime, 2.91f);
    const char* name = nullptr;
    ASSERT_EQ(m_events->getReverbPresetByIndex(0, nullptr, &name), FMOD_OK);
    EXPECT_STREQ(name, "Off");
    // Index 2 is past the two presets.
    EXPECT_EQ(m_events->getReverbPresetByIndex(2, &cave, nullptr), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(m_events->setReverbProperties(&cave), FMOD_OK);
    FMOD_REVERB_PROPERTIES back = {};
    ASSERT_EQ(m_events->getReverbProperties(&back), FMOD_OK);
    // Compares byte for byte, so every field set comes back unchanged.
    EXPECT_EQ(std::memcmp(&back, &cave, sizeof(back)), 0);

    FMOD_ADVANCEDSETTINGS settings = {};
    settings.cbsize = sizeof(settings);
    ASSERT_EQ(m_system->getAdvancedSettings(&settings), FMOD_OK);
    // The value is changed on a full-size struct so the round trip shows it is kept.
    settings.eventqueuesize = 96;
    ASSERT_EQ(m_system->setAdvancedSettings(&settings), FMOD_OK);
    FMOD_ADVANCEDSETTINGS read = {};
    // A cbsize of 104 is accepted and 100 is refused; the int copied from offset 60 of the raw
    // bytes must be the 96 set above.
    read.cbsize = 104;
    ASSERT_EQ(m_system->getAdvancedSettings(&read), FMOD_OK);
    int queue = 0;
    std::memcpy(&queue, reinterpret_cast<const unsigned char*>(&read) + 60, sizeof(queue));
    EXPECT_EQ(queue, 96);
    read.cbsize = 100;
    EXPECT_EQ(m_system->getAdvancedSettings(&read), FMOD_ERR_INVALID_PARAM);
}

TEST(EventSystemMemory, HooksAndDebugLevelAreKept)
{
    // Captureless lambdas convert to the hook function pointer types, and the checks below compare
    // those pointers.
    auto alloc = [](unsigned int, FMOD_MEMORY_TYPE, const char*) -> void* { return nullptr; };
    auto free = [](void*, FMOD_MEMORY_TYPE, const char*) {};
    ASSERT_EQ(FMOD_Memory_Initialize(nullptr, 0, alloc, nullptr, free, FMOD_MEMORY_ALL), FMOD_OK);
    FMOD_MEMORY_ALLOCCALLBACK gotAlloc = nullptr;
    FMOD_MEMORY_FREECALLBACK gotFree = nullptr;
    FMOD_MEMORY_TYPE types = 0;
    ASSERT_EQ(FMOD_Memory_GetHooks(&gotAlloc, nullptr, &gotFree, &types), FMOD_OK);
    EXPECT_EQ(gotAlloc, static_cast<FMOD_MEMORY_ALLOCCALLBACK>(alloc));
    EXPECT_EQ(gotFree, static_cast<FMOD_MEMORY_FREECALLBACK>(free));
    // FMOD_MEMORY_ALL reads back as all 32 bits set.
    EXPECT_EQ(types, 0xFFFFFFFFu);
    // A negative pool length is refused.
    EXPECT_EQ(FMOD_Memory_Initialize(nullptr, -1, nullptr, nullptr, nullptr, 0), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0), FMOD_OK);
    ASSERT_EQ(FMOD_Debug_SetLevel(0), FMOD_OK);
    // Preset to 7 so the check proves GetLevel wrote 0.
    unsigned int level = 7;
    ASSERT_EQ(FMOD_Debug_GetLevel(&level), FMOD_OK);
    EXPECT_EQ(level, 0u);
}

TEST(EventSystemSounds, ALowLevelSoundFromMemoryMayBeAWav)
{
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // 300 frames at 22050 Hz, a rate other than the event tests' 44100, so getFormat has to read
    // the rate from the file.
    const std::vector<unsigned char> wav = FloatWav(Constant(0.3f, 300), 1, 22050);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    // For FMOD_OPENMEMORY the name argument is the buffer, and info.length is its size in bytes.
    info.length = static_cast<unsigned int>(wav.size());
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &info, &sound), FMOD_OK);
    unsigned int frames = 0;
    ASSERT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
    // The length is counted in PCM frames, independent of the rate: 300.
    EXPECT_EQ(frames, 300u);
    int rate = 0;
    sound->getFormat(&rate, nullptr);
    EXPECT_EQ(rate, 22050);
    // Damaged past its header: refused, nothing made.
    std::vector<unsigned char> cut(wav.begin(), wav.begin() + 30);
    info.length = static_cast<unsigned int>(cut.size());
    FMOD::Sound* none = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(cut.data()), FMOD_OPENMEMORY, &info, &none),
              FMOD_ERR_FORMAT);
    // The failed call leaves the output null, so no sound object is left to release.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(system->release(), FMOD_OK);
}

}  // namespace
