// A small sound project in a temporary folder (written with the project
// writer, its one sample a short 16-bit WAV tone) and the sound manager
// initialised over it without an audio device: each Update mixes one block
// and delivers the event system's callbacks on the calling thread, so tests
// step sounds deterministically. The manager is shut down on the way out.
//
// Events (system ids in order): FX_Short (one shot, 50 ms, LowPriority, max
// 8), FX_Trigger (loop, HighPriority, max 4), FX_Loop (loop, footsteps under
// LowPriority, max 256, group FX/Sub), MUS_Loop (loop, music, max 1),
// FX_Steal (loop, HighPriority, max 1: a second start steals the first),
// FX_Plain (one shot, 50 ms, no category), FX_Loop2 (as FX_Loop), FX_Missing
// (its sample file does not exist).
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fmod/fmod_event.hpp>

#include "bvsound/SoundProjectWriter.h"
#include "sound/qmSfxManager.h"
#include "support/TempDirectory.h"

class SfxTestProject {
public:
    enum EventId { kFxShort = 0, kFxTrigger, kFxLoop, kMusLoop, kFxSteal, kFxPlain, kFxLoop2, kFxMissing, kEventCount };

    static constexpr const char* kSource =
        "category HighPriority\n"
        "category LowPriority\n"
        "category music\n"
        "category footsteps LowPriority\n"
        "reverb Room environment=2 room=-1000 roomhf=-454 decay=0.4 hfratio=0.83 reflections=-1646 reverb=53 "
        "diffusion=100\n"
        "reverb Cave environment=8 room=-1000 roomhf=0 decay=2.91 hfratio=1.3 reflections=-602 reverb=-302 "
        "diffusion=100\n"
        "group FX\n"
        "group FX/Sub\n"
        "group MUS\n"
        "event FX_Short group=FX category=LowPriority samples=tone.wav max=8 length=50\n"
        "event FX_Trigger group=FX category=HighPriority samples=tone.wav loop max=4\n"
        "event FX_Loop group=FX/Sub category=footsteps samples=tone.wav loop max=256\n"
        "event MUS_Loop group=MUS category=music samples=tone.wav loop max=1\n"
        "event FX_Steal group=FX category=HighPriority samples=tone.wav loop max=1\n"
        "event FX_Plain group=MUS samples=tone.wav max=4 length=50\n"
        "event FX_Loop2 group=FX/Sub category=footsteps samples=tone.wav loop max=256\n"
        "event FX_Missing group=MUS samples=missing.wav max=2 length=50\n";

    // sceneSlots / modes: one entry per scene; listener count 1.
    // output: FMOD_OUTPUTTYPE_NOSOUND_NRT (callbacks on the updating thread)
    // or FMOD_OUTPUTTYPE_AUTODETECT (SDL's audio thread; the dummy driver
    // headless).
    SfxTestProject(std::vector<u32> sceneSlots = {16, 8, 2}, std::vector<s32> modes = {1, 1, 1},
                   FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_NOSOUND_NRT)
        : m_dir("sfx")
    {
        FmodProjectFormat::Project project;
        std::string error;
        m_ok = bvtools::ParseSoundSource(kSource, &project, &error);
        if (!m_ok) {
            m_error = error;
            return;
        }
        const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(project);
        WriteFile(m_dir.Path() + "/sound.fev", bytes);
        WriteFile(m_dir.Path() + "/tone.wav", ToneWav(4410));
        qmSfxManager& manager = qmSfxManager::GetInstance();
        manager.SetOutputType(output);
        m_ok = manager.Init(static_cast<u32>(sceneSlots.size()), sceneSlots.data(), modes.data(), 1);
        if (!m_ok) {
            m_error = "the sound manager did not start";
            return;
        }
        manager.GetEventSystem()->setMediaPath(m_dir.Path().c_str());
        m_ok = manager.LoadProject("sound.fev");
        if (!m_ok)
            m_error = "the project did not load";
    }
    ~SfxTestProject()
    {
        qmSfxManager::GetInstance().Shutdown();
        qmSfxManager::GetInstance().SetOutputType(FMOD_OUTPUTTYPE_AUTODETECT);
        qmSfxManager::GetInstance().SetMasterVolume(qmSfxManager::kDefaultMasterVolume);
    }
    SfxTestProject(const SfxTestProject&) = delete;
    SfxTestProject& operator=(const SfxTestProject&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    qmSfxManager& Manager() const { return qmSfxManager::GetInstance(); }
    FMOD::EventSystem* Events() const { return qmSfxManager::GetInstance().GetEventSystem(); }

    // The event's information (instances in use, decoded bytes held).
    FMOD_EVENT_INFO Info(s32 id) const
    {
        FMOD_EVENT_INFO info = {};
        FMOD::Event* event = nullptr;
        if (Events()->getEventBySystemID(static_cast<unsigned>(id), FMOD_EVENT_INFOONLY, &event) == FMOD_OK && event)
            event->getInfo(nullptr, nullptr, &info);
        return info;
    }
    f32 CategoryVolume(const char* name) const
    {
        FMOD::EventCategory* category = nullptr;
        float volume = -1.0f;
        if (Events()->getCategory(name, &category) == FMOD_OK && category)
            category->getVolume(&volume);
        return volume;
    }

    // A mono 16-bit 44.1 kHz tone of frames frames.
    static std::vector<uint8_t> ToneWav(u32 frames)
    {
        std::vector<uint8_t> out;
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto put16 = [&](uint16_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        const uint32_t dataBytes = frames * 2;
        out.insert(out.end(), {'R', 'I', 'F', 'F'});
        put32(36 + dataBytes);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(1);
        put16(1);
        put32(44100);
        put32(44100 * 2);
        put16(2);
        put16(16);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        put32(dataBytes);
        for (u32 i = 0; i < frames; ++i)
            put16(static_cast<uint16_t>(static_cast<int16_t>(8000.0 * std::sin(i * 0.0626))));
        return out;
    }

private:
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempDirectory m_dir;
    bool m_ok = false;
    std::string m_error;
};
