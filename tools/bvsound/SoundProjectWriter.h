// Sound projects ("sound.fev", layout in fmod/FmodProjectFormat.h): the
// source text, the writer, the listing and the game's sound-name table.
//
// Source format (UTF-8 text, one item a line; "#" starts a comment; fields
// are separated by spaces; a line's items may come in any order after the
// keyword and name):
//   category NAME [PARENT] [volume=V]
//        a category; PARENT (default "master") is "master" or a category
//        declared above. "master" itself is always category 0.
//   reverb NAME [environment=I] [room=I] [roomhf=I] [decay=S] [hfratio=R]
//        [reflections=I] [reverb=I] [diffusion=P]
//        a reverb preset, indexed from 0 in file order
//   group PATH
//        a group; PATH is "TOP" or "TOP/SUB/..." whose parent path was
//        declared above (at most 7 levels)
//   event NAME group=PATH samples=FILE[,FILE...] [category=NAME] [loop] [3d]
//        [justfail] [max=N] [length=MS] [volume=V]
//        an event; NAME is a C identifier (it becomes a constant), unique in
//        any case. Event lines are the sound-name list: the n-th event gets
//        system id n. Sample files are relative to the project's folder;
//        events naming the same file share it. max (default 1) is the
//        playback limit; justfail makes a start at the limit fail instead of
//        stealing the oldest instance; length is the event's length in ms.
// Errors name the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fmod/FmodProjectFormat.h"

namespace bvtools {

// Source text -> project; false with a message naming the line.
bool ParseSoundSource(const std::string& source, FmodProjectFormat::Project* project, std::string* error);
// The project's bytes exactly as stored (fields as they are: tests may write
// projects the reader refuses). Equal names share one string.
std::vector<uint8_t> BuildSoundProject(const FmodProjectFormat::Project& project);
// Project -> source text that compiles back to the same bytes.
std::string FormatSoundProject(const FmodProjectFormat::Project& project);
// The game's sound-name table: one line "BV_SOUND_NAME(NAME, ID)" per event
// in system id order, under a comment naming the source.
std::string FormatSoundNames(const FmodProjectFormat::Project& project, const std::string& sourceName);

}  // namespace bvtools
