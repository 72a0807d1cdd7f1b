// The sound project file ("sound.fev") the event system loads: its events,
// the group tree that holds them, the categories under "master", the reverb
// presets and the sample files the events play. Written by tools/bvsound.
//
// Layout, all fields little-endian u32 / i32 / f32:
//   header (40 bytes): magic kMagic, version kVersion, string bytes S, then the
//     counts of groups G, categories C, reverb presets R, sample files F,
//     sample references N and events E, and a zero reserved word
//   string table: S bytes of zero-terminated UTF-8 names; S > 0 and its last
//     byte is 0. Every name below is a byte offset into this table.
//   groups (G x 8 bytes): name, parent (-1 = top level, else an earlier group)
//   categories (C x 12 bytes): name, parent, volume. Category 0 is "master"
//     with parent -1; every other has an earlier category as parent.
//   reverb presets (R x 36 bytes): name, environment, room, room HF,
//     decay time, decay HF ratio, reflections, reverb, diffusion
//   sample files (F x 4 bytes): file name, relative to the project's folder
//     ('/' separated; no empty, "." or ".." part, no '\\' or ':')
//   sample references (N x 4 bytes): a sample file index each
//   events (E x 36 bytes), in system id order (ids are dense from 0): name,
//     group, category, first sample reference, sample reference count, flags
//     (kEventLoop, kEvent3D, kEventJustFail), maximum playbacks (>= 1),
//     length in milliseconds, volume (0..1)
// The file ends with the last event. Names of groups, categories, reverb
// presets and events are non-empty and unique within their kind (events
// regardless of case, since the game looks them up in any case); an event
// has at least one sample reference.
//
// ReadFmodProject checks every count, offset, index and path before it uses
// it; a refused file gets "FmodProject::Read(ERROR) ..." naming the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FmodProjectFormat {

constexpr uint32_t kMagic = 0x56454642u;  // "BFEV"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 40;
constexpr size_t kGroupSize = 8;
constexpr size_t kCategorySize = 12;
constexpr size_t kReverbSize = 36;
constexpr size_t kSampleSize = 4;
constexpr size_t kSampleRefSize = 4;
constexpr size_t kEventSize = 36;

constexpr uint32_t kEventLoop = 1u << 0;
constexpr uint32_t kEvent3D = 1u << 1;
// At the playback limit a new start fails (result 83) instead of stealing
// the oldest playing instance.
constexpr uint32_t kEventJustFail = 1u << 2;
constexpr uint32_t kEventFlagMask = kEventLoop | kEvent3D | kEventJustFail;

// Ceilings that keep a damaged count from asking for absurd memory.
constexpr uint32_t kMaxEvents = 65536;
constexpr uint32_t kMaxGroupDepth = 7;  // a group id path holds at most 7 indices

struct Group {
    std::string name;
    int32_t parent = -1;
};

struct Category {
    std::string name;
    int32_t parent = -1;
    float volume = 1.0f;
};

struct ReverbPreset {
    std::string name;
    int32_t environment = -1;
    int32_t room = -1000;
    int32_t roomHF = -100;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    int32_t reflections = -2602;
    int32_t reverb = 200;
    float diffusion = 100.0f;
};

struct Event {
    std::string name;
    uint32_t group = 0;
    uint32_t category = 0;
    std::vector<uint32_t> samples;  // sample file indices
    uint32_t flags = 0;
    uint32_t maxPlaybacks = 1;
    uint32_t lengthMs = 0;
    float volume = 1.0f;
};

struct Project {
    std::vector<Group> groups;
    std::vector<Category> categories;
    std::vector<ReverbPreset> reverbs;
    std::vector<std::string> samples;
    std::vector<Event> events;  // index = system id
};

// True when a sample path stays inside the project's folder (see above).
bool IsSafeSamplePath(const std::string& path);

}  // namespace FmodProjectFormat

// Reads a project file; false with *error ("FmodProject::Read(ERROR) ...")
// and *project untouched when the file is damaged.
bool ReadFmodProject(const uint8_t* data, size_t size, FmodProjectFormat::Project* project, std::string* error);
