// qmIvfFormat: the checks and reads of an IVF movie file (VP8 frames), made
// before any byte is used so that a damaged file is an error, never a read
// past its end.
//
// Layout (little-endian; file offsets): 0: the signature "DKIF"; 16: frame
// rate (u32); 20: time scale (u32); 32: the first frame. Each frame: its size
// in bytes (u32), its presentation time stamp (u64, of which the lower 32 bits
// count), then its bytes. Frames per second = rate / scale (whole).
#pragma once

#include "base/qmTypes.h"

class qmIvfFormat {
public:
    static constexpr u32 kHeaderSize = 32;
    static constexpr u32 kFrameHeaderSize = 12;
    static constexpr u32 kHeader_Rate = 16;
    static constexpr u32 kHeader_Scale = 20;

    struct Header {
        u32 rate;
        u32 scale;
        u32 framesPerSecond;
    };
    struct Frame {
        const u8* bytes;
        u32 size;
        u32 pts;  // the lower 32 bits of the stamp
    };

    // The header of a file of size bytes: present, signed "DKIF", a non-zero
    // time scale, at least one frame per second, and room for a first frame
    // header. The problem, or null when the header is good.
    static const char* CheckHeader(const u8* data, u64 size, Header* header);
    // The frame whose header starts at offset: its header and all its bytes
    // lie before size. On success offset moves past the frame. The problem,
    // or null.
    static const char* ReadFrame(const u8* data, u64 size, u64& offset, Frame* frame);
    // The whole file: a good header and frames that end exactly at the end of
    // the file. Reports "<caller>(ERROR) Bad IVF file <name>: <problem>"
    // through the assertion reporter and gives false when it is not.
    static bool Validate(const u8* data, u64 size, u32* frameCount, const char* caller, const char* name);
};
