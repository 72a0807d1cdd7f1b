/*
 * Turns engine checks into report text for the inspectors and sets up what those checks need.
 * RunEngineCheck puts a CaptureScope around the check. The scope points the engine's assertion
 * hook and debug-output sink at one Capture and silences debug output; its destructor undoes all
 * three. A failure then becomes one line-ended text. InitMiscHeap builds the engine heap that
 * allocating checks draw from, FitsEngineSize refuses sizes the engine's 32-bit reads cannot take,
 * and PaddedCopy gives checks a zero-padded image to mark.
 */
#include "check/EngineCheck.h"

#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "win32/Debug.h"

namespace bvtools {

namespace {

// Only the first assertion is recorded; OnAssert ignores any later one, while debug output keeps
// accumulating in output.
struct Capture {
    bool asserted = false;
    std::string message;  // first assertion message (or its expression)
    std::string output;   // debug output
};

// file and line are not used. The message is preferred, then the expression text, and an empty
// string when both are null.
void OnAssert(const char* expression, const char* file, u32 line, const char* message, void* user)
{
    Capture* capture = static_cast<Capture*>(user);
    if (capture->asserted)
        return;
    capture->asserted = true;
    capture->message = message ? message : (expression ? expression : "");
}

void OnOutput(const char* text, void* user) { static_cast<Capture*>(user)->output += text; }

// Routes the reports to a capture while in scope.
class CaptureScope {
public:
    explicit CaptureScope(Capture* capture)
    {
        qmAssertSetHook(&OnAssert, capture);
        win32::SetDebugOutputSink(&OnOutput, capture);
        win32::SetDebugOutputQuiet(true);
    }
    // Restores quiet mode, the sink and the hook in the reverse of the order the constructor set
    // them, leaving the engine printing normally again.
    ~CaptureScope()
    {
        win32::SetDebugOutputQuiet(false);
        win32::SetDebugOutputSink(nullptr, nullptr);
        qmAssertSetHook(nullptr, nullptr);
    }
    // Copying is deleted so that only one destructor clears the hooks.
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
};

}  // namespace

bool RunEngineCheck(const std::function<bool()>& check, std::string* report)
{
    Capture capture;
    bool passed;
    {
        // The inner braces end the scope as soon as check returns, and also if it throws, so the
        // hooks are removed before the report is built.
        CaptureScope scope(&capture);
        passed = check();
    }
    if (passed)
        return true;
    // An assertion message wins over the debug output; when both are empty the fixed text below
    // stands in, so the report is never empty.
    std::string text = capture.asserted ? capture.message : capture.output;
    if (text.empty())
        text = "the engine refuses the file";
    if (text.back() != '\n')
        text += '\n';
    if (report)
        *report = text;
    return false;
}

void InitMiscHeap(size_t scratchBytes)
{
    // Only the first call builds the heap; later calls keep its size whatever scratchBytes they
    // pass.
    if (s_miscHeap)
        return;
    // Room for the block headers and the heap's own records besides.
    const uint64_t wanted = uint64_t(scratchBytes) + scratchBytes / 8 + (1u << 20);
    // Rounded up to a multiple of 1024 and capped below 4 GiB. Example: 8388608 scratch bytes give
    // 8388608 + 1048576 + 1048576 = 10485760, already a multiple of 1024.
    const u32 size = wanted < 0xFFFF0000ull ? static_cast<u32>(wanted + 1023) & ~1023u : 0xFFFF0000u;
    // The heap's own reports are swallowed by this capture and then discarded.
    Capture capture;
    CaptureScope scope(&capture);
    qmHeap* slot = qmMemory::GetHeap(qmMemory::kMiscHeap);
    // The heap is constructed in place in the slot qmMemory hands out; with no slot s_miscHeap
    // stays null.
    if (slot)
        s_miscHeap = new (slot) qmHeap(size, "Miscellaneous", 0);
    // A heap without memory: the check reports that it cannot allocate.
    if (s_miscHeap && !s_miscHeap->IsInitialised())
        s_miscHeap = nullptr;
}

bool FitsEngineSize(size_t size, const char* path, std::string* report)
{
    // 0xFFFFFFFF itself still fits in a u32 size and is accepted.
    if (size <= 0xFFFFFFFFu)
        return true;
    if (report)
        *report = std::string(path ? path : "") + ": " + std::to_string(size) + " bytes is more than the engine reads\n";
    return false;
}

std::vector<uint8_t> PaddedCopy(const uint8_t* data, size_t size, size_t minimum)
{
    // Bytes past size are zero. The copy is skipped when size is 0, so data is not read then.
    std::vector<uint8_t> copy(size > minimum ? size : minimum, 0);
    if (size)
        std::memcpy(copy.data(), data, size);
    return copy;
}

}  // namespace bvtools
