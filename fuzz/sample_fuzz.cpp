// Feeds arbitrary bytes to the event system as the sample file of two events
// (a one-shot 3D event and a looping 2D one) of a fixed project, the way a
// sample comes out of a package: the load must refuse it with a result or
// decode it, and a decoded sample must play and mix two blocks without a
// device. The same bytes go to the low-level System's sound from memory.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "bvsound/SoundProjectWriter.h"
#include "fmod/fmod_event.hpp"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

FMOD_RESULT ServeInput(const char*, unsigned char** data, unsigned int* size, void* user)
{
    const Input& input = *static_cast<const Input*>(user);
    *data = new unsigned char[input.size + 1];
    if (input.size)
        std::memcpy(*data, input.data, input.size);
    *size = static_cast<unsigned int>(input.size);
    return FMOD_OK;
}

const std::vector<uint8_t>& ProjectBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        FmodProjectFormat::Project project;
        std::string error;
        bvtools::ParseSoundSource("group G\n"
                                  "event Shot group=G samples=s.wav 3d length=30\n"
                                  "event Loop group=G samples=s.wav loop\n",
                                  &project, &error);
        return bvtools::BuildSoundProject(project);
    }();
    return bytes;
}

}  // namespace

// libsndfile's Ogg reader leaves libvorbis's setup allocated on some damaged
// headers (inside the library, after our sf_close); only that library's
// allocations are let go.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bvfuzz::InitEngine();
    std::unique_ptr<uint8_t[]> copy = bvfuzz::ExactCopy(data, size);
    Input input = {copy.get(), size};

    FMOD::EventSystem* events = nullptr;
    BV_FUZZ_CHECK(FMOD::EventSystem_Create(&events) == FMOD_OK);
    FMOD::System* system = nullptr;
    events->getSystemObject(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    BV_FUZZ_CHECK(events->init(4, FMOD_INIT_NORMAL, nullptr) == FMOD_OK);
    events->setFileLoader(ServeInput, &input);
    const std::vector<uint8_t>& project = ProjectBytes();
    FMOD_EVENT_LOADINFO info = {sizeof(FMOD_EVENT_LOADINFO), static_cast<unsigned int>(project.size())};
    BV_FUZZ_CHECK(events->load(reinterpret_cast<const char*>(project.data()), &info, nullptr) == FMOD_OK);
    for (unsigned int id = 0; id < 2; ++id) {
        FMOD::Event* event = nullptr;
        const FMOD_RESULT result = events->getEventBySystemID(id, FMOD_EVENT_DEFAULT, &event);
        BV_FUZZ_CHECK((result == FMOD_OK) == (event != nullptr));
        if (result != FMOD_OK) {
            BV_FUZZ_CHECK(result == FMOD_ERR_FILE_BAD);
            continue;
        }
        const FMOD_VECTOR position = {3, 0, 4};
        event->set3DAttributes(&position, nullptr, nullptr);
        BV_FUZZ_CHECK(event->start() == FMOD_OK);
    }
    events->update();
    events->update();
    float wave[64];
    BV_FUZZ_CHECK(system->getWaveData(wave, 64, 0) == FMOD_OK);

    if (size > 0) {
        FMOD_CREATESOUNDEXINFO exinfo = {};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = static_cast<unsigned int>(size);
        FMOD::Sound* sound = nullptr;
        const char* bytes = reinterpret_cast<const char*>(copy.get());
        if (system->createSound(bytes, FMOD_OPENMEMORY, &exinfo, &sound) == FMOD_OK) {
            unsigned int frames = 0;
            BV_FUZZ_CHECK(sound->getLength(&frames, FMOD_TIMEUNIT_PCM) == FMOD_OK && frames > 0);
            sound->release();
        }
    }
    events->release();
    return 0;
}
