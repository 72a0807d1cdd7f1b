/*
 * Checks an IVF file's bytes before anything reads them. CheckHeader validates the 32-byte header
 * and works out whole frames per second. ReadFrame bounds-checks one frame at a cursor and moves
 * the cursor past it. Validate starts at the end of the header and calls ReadFrame repeatedly,
 * counting frames until the data ends exactly or a problem appears.
 */
#include "framework/qmIvfFormat.h"

#include "base/qmAssert.h"
#include "base/qmLittleEndian.h"

const char* qmIvfFormat::CheckHeader(const u8* data, u64 size, Header* header)
{
    if (!data || size < kHeaderSize)
        return "the file is shorter than its 32-byte header";
    if (data[0] != 'D' || data[1] != 'K' || data[2] != 'I' || data[3] != 'F')
        return "Data does not appear to be a valid IVF file.";
    const u32 rate = qmReadU32(data + kHeader_Rate), scale = qmReadU32(data + kHeader_Scale);
    if (scale == 0)
        return "the time scale is 0";
    // Whole division: rate 30000 with scale 1001 gives 29, while rate 1 with scale 2 gives 0 and
    // is refused.
    if (rate / scale == 0)
        return "the frame rate is below one frame per second";
    if (size < kHeaderSize + kFrameHeaderSize)
        return "the file holds no frame";
    if (header) {
        header->rate = rate;
        header->scale = scale;
        header->framesPerSecond = rate / scale;
    }
    return nullptr;
}

const char* qmIvfFormat::ReadFrame(const u8* data, u64 size, u64& offset, Frame* frame)
{
    // Testing offset > size first keeps size - offset from wrapping, so the subtraction in the
    // next check cannot go below zero either.
    if (offset > size || size - offset < kFrameHeaderSize)
        return "a frame header reaches past the end of the file";
    const u32 bytes = qmReadU32(data + offset);
    if (bytes > size - offset - kFrameHeaderSize)
        return "a frame reaches past the end of the file";
    if (frame) {
        frame->bytes = data + offset + kFrameHeaderSize;
        frame->size = bytes;
        frame->pts = qmReadU32(data + offset + 4);
    }
    offset += kFrameHeaderSize + static_cast<u64>(bytes);
    return nullptr;
}

bool qmIvfFormat::Validate(const u8* data, u64 size, u32* frameCount, const char* caller, const char* name)
{
    const char* problem = CheckHeader(data, size, nullptr);
    u32 count = 0;
    // ReadFrame never moves offset past size, so a clean walk stops with offset equal to size; a
    // trailing fragment shorter than a frame header becomes the problem.
    for (u64 offset = kHeaderSize; !problem && offset < size; ++count)
        problem = ReadFrame(data, size, offset, nullptr);
    const char* who = caller ? caller : "qmIvfFormat::Validate";
    QM_ASSERT_TEXT(problem == nullptr, who, "%s(ERROR) Bad IVF file %s: %s\n", who, name ? name : "", problem ? problem : "");
    // A bad file reports 0 frames, not the number read before the problem.
    if (frameCount)
        *frameCount = problem ? 0 : count;
    return problem == nullptr;
}
