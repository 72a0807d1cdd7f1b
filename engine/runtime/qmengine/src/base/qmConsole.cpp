// The console's module state and logic; see qmConsole.h. The view, the
// keyboard and the Lua runner are hooks installed by the shell.
#include "base/qmConsole.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/qmHash.h"
#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "win32/Clipboard.h"

namespace {

// Key codes index the held and pressed arrays given by the key reader. These codes are the ones
// HandleKey treats specially, or that ConsoleReadKeys checks for pasting.
constexpr u32 kConKeyBackspace = 8;
constexpr u32 kConKeyTab = 9;
constexpr u32 kConKeyReturn = 13;
constexpr u32 kConKeyShift = 16;
constexpr u32 kConKeyControl = 17;
constexpr u32 kConKeyPageUp = 33;
constexpr u32 kConKeyPageDown = 34;
constexpr u32 kConKeyLeft = 37;
constexpr u32 kConKeyUp = 38;
constexpr u32 kConKeyRight = 39;
constexpr u32 kConKeyDown = 40;
constexpr u32 kConKeyV = 'V';

// One emitted line, already wrapped to the view's columns, with the colour that was current when
// it was emitted.
struct ConsoleOutputLine {
    std::string m_text;
    u32 m_colour;
};

// A submitted line that waits for the next Update; m_lua sends it to the Lua runner instead of the
// command table.
struct ConsoleQueuedLine {
    bool m_lua;
    std::string m_text;
};

// A ring slot of typed-line history; m_valid marks slots that have been written, and history
// browsing never moves onto an unwritten slot.
struct ConsoleHistorySlot {
    char m_text[qmConsole::kInputSize];
    bool m_valid;
};

std::atomic<bool> s_conOpen{false};
// Set from any thread by OpenLater; Update clears it and opens the console on the game thread.
std::atomic<bool> s_conOpenLater{false};
std::atomic<qmConsole::OpenHook> s_conOpenHook{nullptr};
// Printing runs on the game thread; the colour is only read there.
u32 s_conPrintColour = qmConsole::kDefaultColour;

// Read by printing on any thread; set and cleared on the game thread.
std::atomic<bool> s_conInitialised{false};
bool s_conLuaMode = false;
bool s_conNetMode = false;
bool s_conOutputToLog = false;
// The log output that "hijack" replaced (restored when it is switched off).
qmLogOutput s_conPreviousLogOutput = nullptr;
// Set while a line is being handed to qmLog (a log output that prints back
// into the console then keeps its lines in the output list).
bool s_conInLogOutput = false;
// The thread that initialised the console (the game thread).
std::atomic<u64> s_conThread{0};

f32 s_conX = 0.0f, s_conY = 0.0f, s_conZ = 0.0f, s_conWidth = 0.0f, s_conHeight = 0.0f;
f32 s_conLineHeight = qmConsole::kDefaultLineHeight;
s32 s_conColumns = 0;
// The number of output lines one screen holds, derived in Init and never below 1.
s32 s_conVisibleLines = 0;

// The edit line is always terminated at s_conLength, with 0 <= s_conCursor <= s_conLength <
// kInputSize.
char s_conInput[qmConsole::kInputSize];
s32 s_conLength = 0;
s32 s_conCursor = 0;
ConsoleHistorySlot s_conHistory[qmConsole::kHistorySize];
// s_conHistoryWrite is the slot the next submitted line fills; s_conHistoryBrowse is the slot last
// shown while stepping with Up and Down.
s32 s_conHistoryWrite = 0;
s32 s_conHistoryBrowse = 0;

std::vector<ConsoleOutputLine> s_conOutput;
// s_conPageTop is the first line of the newest page, and s_conTop is the first line drawn, kept
// between 0 and s_conPageTop.
s32 s_conPageTop = 0;
s32 s_conTop = 0;
// The top used by the last draw; -1 forces the next draw to ask for a relayout.
s32 s_conLaidOutTop = -1;

std::vector<ConsoleQueuedLine> s_conQueue;
// A singly linked command list in insertion order. The console deletes its entries on removal and
// on Shutdown.
qmConsoleEntry* s_conFirstCommand = nullptr;
qmConsoleEntry* s_conLastCommand = nullptr;

// The time each key has been held, in frame time, which drives auto-repeat.
f32 s_conKeyTimers[qmConsole::kKeyCount];
f32 s_conBlinkTimer = 0.0f;
bool s_conCursorVisible = true;

qmConsole::KeyReader s_conKeyReader = nullptr;
qmConsole::LuaRunner s_conLuaRunner = nullptr;
qmConsole::ClipboardReader s_conClipboardReader = nullptr;
const qmConsoleView* s_conView = nullptr;
qmConsole::InitHook s_conInitHook = nullptr;
qmConsole::FrameHook s_conOpenFrameHook = nullptr;

// Both outputs are nulled first so that callers never read stale pointers. The result is true only
// when a reader is installed, reports success and gives both arrays.
bool ConsoleReadKeyboard(const u8** held, const u8** pressed)
{
    *held = nullptr;
    *pressed = nullptr;
    return s_conKeyReader && s_conKeyReader(held, pressed) && *held && *pressed;
}

bool ConsoleIsShiftHeld()
{
    const u8* held;
    const u8* pressed;
    return ConsoleReadKeyboard(&held, &pressed) && held[kConKeyShift] != 0;
}

// The console's own log output ("hijack"): formats and prints the text.
int ConsoleLogIntoConsole(const char* format, va_list args);

// The console counts as routed when qmLog's current output is this console's own function.
bool ConsoleIsLogRoutedHere() { return qmLogGetOutput() == &ConsoleLogIntoConsole; }

// Any new line jumps the view to the newest page and drops scroll-back. For example, with 10
// visible lines and 25 stored, the top becomes 15.
void ConsoleAppendOutputLine(const char* line, size_t length)
{
    s_conOutput.push_back(ConsoleOutputLine{std::string(line, length), s_conPrintColour});
    const s32 count = static_cast<s32>(s_conOutput.size());
    // New output always shows the newest page.
    if (count > s_conVisibleLines && s_conVisibleLines > 0) {
        s_conPageTop = count - s_conVisibleLines;
        s_conTop = s_conPageTop;
    }
}

void ConsoleSendToLog(const char* line, size_t length)
{
    // The flag marks the line as already on its way to qmLog. If the log output prints it back
    // into the console, ConsoleEmitLine then keeps it in the list instead of sending it on again.
    s_conInLogOutput = true;
    qmLog("%.*s\n", static_cast<int>(length), line);
    s_conInLogOutput = false;
}

void ConsoleEmitLine(const char* line, size_t length)
{
    // Before Init, and on any thread but the console's, lines go straight
    // to the log or the debug output (the lists belong to the game thread).
    if (!s_conInitialised || qmSystem::GetCurrentThreadId() != s_conThread) {
        if (qmLogGetOutput())
            qmLog("%.*s\n", static_cast<int>(length), line);
        else
            qmSystem::DebugPrint("%.*s\n", static_cast<int>(length), line);
        return;
    }
    // While qmLog is routed into the console, or a line is already on its
    // way to qmLog, the line stays here: the routings never feed back.
    const bool logFree = !ConsoleIsLogRoutedHere() && !s_conInLogOutput;
    // With output-to-log on and the log free, the line skips the output list entirely.
    if (s_conOutputToLog && logFree) {
        if (qmLogGetOutput())
            ConsoleSendToLog(line, length);
        else
            qmSystem::DebugPrint("%.*s\n", static_cast<int>(length), line);
        return;
    }
    ConsoleAppendOutputLine(line, length);
    // The line is also printed outside: to the debug output without a log
    // output, else to a log output that is not the console's own.
    if (!qmLogGetOutput())
        qmSystem::DebugPrint("%.*s\n", static_cast<int>(length), line);
    else if (logFree)
        ConsoleSendToLog(line, length);
}

// Emits one line of text, wrapped at the view's column count; counts lines.
void ConsoleEmitWrapped(const char* line, size_t length, s32& lines)
{
    // Cuts the line into chunks of s_conColumns: 85 characters with 40 columns emit 40, 40 and 5.
    // An empty line is still emitted once. Emitting stops once one print has made kMaxPrintLines
    // lines.
    do {
        size_t take = length;
        // Before Init, or when the view gave no column count, the line is not cut.
        if (s_conInitialised && s_conColumns > 0 && take > static_cast<size_t>(s_conColumns))
            take = static_cast<size_t>(s_conColumns);
        if (lines >= qmConsole::kMaxPrintLines)
            return;
        ConsoleEmitLine(line, take);
        ++lines;
        line += take;
        length -= take;
    } while (length > 0);
}

void ConsolePrintV(u32 colour, const char* format, va_list args)
{
    if (!format)
        return;
    // Text longer than kLineSize is truncated by vsnprintf. A negative result is a formatting
    // error, and then nothing is printed.
    char text[qmConsole::kLineSize];
    if (vsnprintf(text, sizeof(text), format, args) < 0)
        return;
    // The colour travels through this shared variable to ConsoleAppendOutputLine and is set back
    // to the default afterwards.
    s_conPrintColour = colour;
    // One counter spans every segment of this print, so the kMaxPrintLines cap applies to the
    // whole text.
    s32 lines = 0;
    const char* line = text;
    for (;;) {
        const char* end = strchr(line, '\n');
        if (!end) {
            ConsoleEmitWrapped(line, strlen(line), lines);
            break;
        }
        ConsoleEmitWrapped(line, static_cast<size_t>(end - line), lines);
        line = end + 1;
        // A text that ends with a line break makes no empty line after it.
        if (*line == '\0')
            break;
    }
    s_conPrintColour = qmConsole::kDefaultColour;
}

// This is the log output that SetLogRouted installs. Like vsnprintf, it returns the full formatted
// length. That length is measured on a copy because ConsolePrintV uses up args.
int ConsoleLogIntoConsole(const char* format, va_list args)
{
    // Other threads may log: their lines go to the debug output (the
    // console's lists belong to the game thread).
    if (qmSystem::GetCurrentThreadId() != s_conThread) {
        // Off the game thread the text bypasses the console, and the function returns 0.
        qmSystem::DebugPrintV(format, args);
        return 0;
    }
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    ConsolePrintV(qmConsole::kDefaultColour, format, args);
    return length;
}

void ConsoleSetLine(const char* text)
{
    // Longer text is cut at kInputSize - 1 so that the terminator always fits, and the cursor
    // moves to the end.
    const size_t length = strnlen(text, qmConsole::kInputSize - 1);
    memcpy(s_conInput, text, length);
    s_conInput[length] = '\0';
    s_conLength = static_cast<s32>(length);
    s_conCursor = s_conLength;
}

void ConsoleClearLine()
{
    s_conInput[0] = '\0';
    s_conLength = 0;
    s_conCursor = 0;
}

void ConsoleInsertChar(char c)
{
    // When the buffer is full, the character is dropped without notice.
    if (s_conLength >= qmConsole::kInputSize - 1)
        return;
    // Shifts the characters from the cursor onward one place right; the terminator is written
    // again afterwards.
    memmove(s_conInput + s_conCursor + 1, s_conInput + s_conCursor, static_cast<size_t>(s_conLength - s_conCursor));
    s_conInput[s_conCursor] = c;
    ++s_conCursor;
    ++s_conLength;
    s_conInput[s_conLength] = '\0';
}

// Empty lines are neither stored nor submitted. The line fills the write slot, which then advances
// round the ring and overwrites the oldest line after kHistorySize lines. Browsing restarts from
// the new write slot.
void ConsoleSubmitInputLine()
{
    if (s_conLength == 0)
        return;
    ConsoleHistorySlot& slot = s_conHistory[s_conHistoryWrite];
    memcpy(slot.m_text, s_conInput, static_cast<size_t>(s_conLength) + 1);
    slot.m_valid = true;
    s_conHistoryWrite = (s_conHistoryWrite + 1) % qmConsole::kHistorySize;
    s_conHistoryBrowse = s_conHistoryWrite;
    // Submit copies the text into a string, so the buffer can be cleared right afterwards.
    qmConsole::Submit(s_conInput, s_conLuaMode);
    ConsoleClearLine();
}

// The current edit is saved into the write slot first, so stepping back to it restores what was
// being typed. Adding kHistorySize keeps the index non-negative: stepping -1 from slot 0 gives N -
// 1. An unwritten target leaves the line unchanged.
void ConsoleStepHistory(s32 step)
{
    ConsoleHistorySlot& current = s_conHistory[s_conHistoryWrite];
    memcpy(current.m_text, s_conInput, static_cast<size_t>(s_conLength) + 1);
    current.m_valid = true;
    const s32 next = (s_conHistoryBrowse + step + qmConsole::kHistorySize) % qmConsole::kHistorySize;
    if (s_conHistory[next].m_valid) {
        s_conHistoryBrowse = next;
        ConsoleSetLine(s_conHistory[next].m_text);
    }
}

// The top is clamped to 0..s_conPageTop. For example, a top of 5 with PageUp over 20 lines gives
// -15, which becomes 0.
void ConsoleScroll(s32 lines)
{
    s32 top = s_conTop + lines;
    if (top > s_conPageTop)
        top = s_conPageTop;
    if (top < 0)
        top = 0;
    s_conTop = top;
}

// Keeps the part of result that candidate shares with it.
void ConsoleSharePrefix(std::string& result, bool& found, const char* candidate)
{
    // The first candidate is taken whole, and each later one trims the result to the shared start:
    // "fog_on" then "fog_off" leaves "fog_o".
    if (!found) {
        result = candidate;
        found = true;
        return;
    }
    size_t i = 0;
    while (i < result.size() && candidate[i] == result[i])
        ++i;
    result.resize(i);
}

bool ConsoleStartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Handles tab completion. For one word, an exact command name wins; otherwise it takes the common
// prefix of every command name that starts with the word. For more words, the command named by the
// first word supplies candidates for the last word's index. Split ignores trailing blanks, so the
// last word is the last one typed.
void ConsoleComplete()
{
    // Every path reaches the delete at the end of this function.
    qmConsoleArgs* args = new qmConsoleArgs;
    args->Split(s_conInput);
    std::string result;
    bool found = false;
    if (args->m_count == 1) {
        const char* word = args->m_words[0];
        if (const qmConsoleEntry* exact = qmConsole::FindCommand(word)) {
            result = exact->GetName();
            found = true;
        } else {
            for (const qmConsoleEntry* e = qmConsole::GetFirstCommand(); e; e = e->GetNext()) {
                if (ConsoleStartsWith(e->GetName(), word))
                    ConsoleSharePrefix(result, found, e->GetName());
            }
        }
        if (found)
            ConsoleSetLine(result.c_str());
    } else if (args->m_count > 1) {
        const s32 last = args->m_count - 1;
        const char* word = args->m_words[last];
        if (const qmConsoleEntry* command = qmConsole::FindCommand(args->m_words[0])) {
            // Candidates are asked for by index i until the command returns null.
            for (s32 i = 0;; ++i) {
                const char* candidate = command->GetCompletion(last, i);
                if (!candidate)
                    break;
                if (ConsoleStartsWith(candidate, word))
                    ConsoleSharePrefix(result, found, candidate);
            }
        }
        if (found) {
            // The last word is replaced: the line up to it stays as typed.
            const char* at = s_conInput + s_conLength;
            while (at > s_conInput && at[-1] == ' ')
                --at;
            while (at > s_conInput && at[-1] != ' ')
                --at;
            std::string line(s_conInput, static_cast<size_t>(at - s_conInput));
            line += result;
            ConsoleSetLine(line.c_str());
        }
    }
    delete args;
}

// The character a key types, or 0 when it types none.
char ConsoleKeyChar(u32 key, bool shift)
{
    char c = 0;
    // Codes 48 to 90 and the space are taken as their own characters, so letters arrive in upper
    // case and are lowered when shift is not held.
    if (key == ' ' || (key >= 48 && key <= 90))
        c = static_cast<char>(key);
    else {
        switch (key) {
        case 186: c = ';'; break;
        case 187: c = '='; break;
        case 188: c = ','; break;
        case 189: c = '-'; break;
        case 190: c = '.'; break;
        case 191: c = '/'; break;
        case 220: c = '\\'; break;
        case 222: c = '\''; break;
        default: return 0;
        }
    }
    if (!shift)
        return static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Shifted digits are looked up by their digit value in this table.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    if (c >= '0' && c <= '9')
        return kShiftedDigits[c - '0'];
    switch (c) {
    case '\'': return '"';
    case '-': return '_';
    case ';': return ':';
    case '=': return '+';
    default: return c;
    }
}

qmConsoleEntry* ConsoleFindEntry(const char* name)
{
    // Entries are matched by the seeded name hash alone, and the first entry in the list with that
    // hash is returned.
    const u32 hash = qmHash(name, strlen(name), QM_NAME_HASH_SEED);
    for (qmConsoleEntry* e = s_conFirstCommand; e; e = e->GetNext()) {
        if (e->GetHash() == hash)
            return e;
    }
    return nullptr;
}

void ConsoleRunLine(const ConsoleQueuedLine& line)
{
    // The line is echoed with a ">" prefix before it runs.
    qmConsole::Print("%s %s", ">", line.m_text.c_str());
    // In Lua mode every line goes to the runner except the bare word "lua", which falls through to
    // the command table.
    if (line.m_lua && line.m_text != "lua") {
        if (s_conLuaRunner)
            s_conLuaRunner(line.m_text.c_str());
        else
            qmConsole::PrintColor(qmConsole::kRed, "qmConsole::Update(ERROR) No Lua runner is installed; the line was not run.");
        return;
    }
    qmConsoleArgs* args = new qmConsoleArgs;
    args->Split(line.m_text.c_str());
    qmConsoleEntry* command = args->m_count > 0 ? ConsoleFindEntry(args->m_words[0]) : nullptr;
    if (command)
        command->Execute(*args);
    else if (args->m_count == 0)
        qmConsole::PrintColor(qmConsole::kRed, "Error: Invalid Command");
    else
        qmConsole::PrintColor(qmConsole::kRed, "Error: Command %s not supported", args->m_words[0]);
    delete args;
}

// The swap also means the loop never iterates a vector that is growing.
void ConsoleRunQueue()
{
    // Commands may submit further lines: those wait for the next update.
    std::vector<ConsoleQueuedLine> lines;
    lines.swap(s_conQueue);
    for (const ConsoleQueuedLine& line : lines)
        ConsoleRunLine(line);
}

// The system clipboard's text (the reader used when none is installed).
bool ConsoleReadSystemClipboard(char* buffer, u32 size)
{
    // The CF_TEXT data is copied with snprintf and cut to size - 1 bytes. After a successful open,
    // the clipboard is closed on every path.
    if (!OpenClipboard(nullptr))
        return false;
    bool read = false;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* text = static_cast<const char*>(GlobalLock(data))) {
            snprintf(buffer, size, "%s", text);
            read = true;
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return read;
}

// Without keyboard data, all repeat timers are reset. Ctrl+V pastes and then skips key handling
// for that frame so that the V is not also typed, though the timers still advance.
void ConsoleReadKeys(f32 frameTime)
{
    const u8* held;
    const u8* pressed;
    if (!ConsoleReadKeyboard(&held, &pressed)) {
        for (f32& timer : s_conKeyTimers)
            timer = 0.0f;
        return;
    }
    bool pasted = false;
    if (held[kConKeyControl] && pressed[kConKeyV]) {
        static char s_conClip[qmConsole::kInputSize * 4];
        const qmConsole::ClipboardReader reader = s_conClipboardReader ? s_conClipboardReader : &ConsoleReadSystemClipboard;
        if (reader(s_conClip, sizeof(s_conClip))) {
            qmConsole::Paste(s_conClip);
            pasted = true;
        }
    }
    // A held key adds the frame time to its timer, and releasing the key resets the timer to 0.
    for (s32 key = 0; key < qmConsole::kKeyCount; ++key)
        s_conKeyTimers[key] = held[key] ? s_conKeyTimers[key] + frameTime : 0.0f;
    if (pasted)
        return;
    for (s32 key = 0; key < qmConsole::kKeyCount; ++key) {
        // (HandleKey may change what the reader returns; re-read per key.)
        if (!ConsoleReadKeyboard(&held, &pressed))
            return;
        if (pressed[key]) {
            qmConsole::HandleKey(static_cast<u32>(key));
        } else if (s_conKeyTimers[key] > qmConsole::kRepeatDelay) {
            s_conKeyTimers[key] -= qmConsole::kRepeatInterval;
            qmConsole::HandleKey(static_cast<u32>(key));
        }
    }
}

void ConsoleDraw(f32 frameTime)
{
    if (!s_conView)
        return;
    if (!qmConsole::IsOpen()) {
        if (s_conView->Hide)
            s_conView->Hide();
        return;
    }
    // The cursor toggles each time kBlinkTime of frame time has passed.
    s_conBlinkTimer -= frameTime;
    if (s_conBlinkTimer <= 0.0f) {
        s_conBlinkTimer = qmConsole::kBlinkTime;
        s_conCursorVisible = !s_conCursorVisible;
    }
    const s32 count = static_cast<s32>(s_conOutput.size());
    s32 shown = count - s_conTop;
    if (shown > s_conVisibleLines)
        shown = s_conVisibleLines;
    if (shown < 0)
        shown = 0;
    // The view gets pointers into the stored strings and these arrays, which are valid only during
    // this Draw call.
    std::vector<const char*> texts(static_cast<size_t>(shown));
    std::vector<u32> colours(static_cast<size_t>(shown));
    for (s32 i = 0; i < shown; ++i) {
        texts[static_cast<size_t>(i)] = s_conOutput[static_cast<size_t>(s_conTop + i)].m_text.c_str();
        colours[static_cast<size_t>(i)] = s_conOutput[static_cast<size_t>(s_conTop + i)].m_colour;
    }
    qmConsoleFrame frame;
    frame.m_input = s_conInput;
    frame.m_cursor = s_conCursor;
    frame.m_cursorVisible = s_conCursorVisible;
    frame.m_lineCount = shown;
    frame.m_lines = texts.data();
    frame.m_colours = colours.data();
    // A relayout is asked for when the top moved, or while the output is shorter than one screen,
    // where new lines change the layout without moving the top.
    frame.m_relayout = s_conTop != s_conLaidOutTop || count < s_conVisibleLines;
    s_conLaidOutTop = s_conTop;
    if (s_conView->Draw)
        s_conView->Draw(frame);
}

}  // namespace

// Zeroes the whole object, then copies up to kMaxWords space-separated words, each cut to
// kWordSize - 1 characters. Words past the limit are dropped, and only spaces separate words.
void qmConsoleArgs::Split(const char* text)
{
    memset(this, 0, sizeof(*this));
    if (!text)
        return;
    const char* at = text;
    while (m_count < kMaxWords) {
        while (*at == ' ')
            ++at;
        if (*at == '\0')
            break;
        const char* start = at;
        while (*at != ' ' && *at != '\0')
            ++at;
        size_t length = static_cast<size_t>(at - start);
        if (length > kWordSize - 1)
            length = kWordSize - 1;
        memcpy(m_words[m_count], start, length);
        m_words[m_count][length] = '\0';
        ++m_count;
    }
}

const char* qmConsoleArgs::Get(s32 index) const
{
    // An index out of range yields an empty string rather than null.
    return index >= 0 && index < m_count ? m_words[index] : "";
}

// A null name becomes "". The pointer given is kept and hashed with the same seed that lookups
// use.
qmConsoleEntry::qmConsoleEntry(const char* name)
    : m_name(name ? name : ""), m_hash(qmHash(m_name, strlen(m_name), QM_NAME_HASH_SEED))
{
}

// The base entry offers no completions.
const char* qmConsoleEntry::GetCompletion(s32 argIndex, s32 candidate) const
{
    (void)argIndex;
    (void)candidate;
    return nullptr;
}

qmConsoleCommand::qmConsoleCommand(const char* name, qmConsoleExecute execute, qmConsoleComplete complete)
    : qmConsoleEntry(name), m_execute(execute), m_complete(complete)
{
}

void qmConsoleCommand::Execute(const qmConsoleArgs& args)
{
    if (m_execute)
        m_execute(args);
}

const char* qmConsoleCommand::GetCompletion(s32 argIndex, s32 candidate) const
{
    return m_complete ? m_complete(argIndex, candidate) : nullptr;
}

// Does nothing when already initialised. Otherwise it resets editing, history, output and the
// queue, asks the view for the line height and column count, and derives the visible lines.
// s_conThread is stored before s_conInitialised is set, and ConsoleEmitLine tests both.
void qmConsole::Init(qmRenderPass* pass, f32 x, f32 y, f32 z, f32 width, f32 height)
{
    if (s_conInitialised)
        return;
    s_conX = x;
    s_conY = y;
    s_conZ = z;
    s_conWidth = width;
    s_conHeight = height;
    ConsoleClearLine();
    memset(s_conHistory, 0, sizeof(s_conHistory));
    s_conHistoryWrite = 0;
    s_conHistoryBrowse = 0;
    s_conOutput.clear();
    s_conPageTop = 0;
    s_conTop = 0;
    s_conLaidOutTop = -1;
    s_conQueue.clear();
    s_conLuaMode = false;
    s_conNetMode = false;
    s_conOutputToLog = false;
    s_conOpen.store(false, std::memory_order_release);
    for (f32& timer : s_conKeyTimers)
        timer = 0.0f;
    s_conBlinkTimer = kBlinkTime;
    s_conCursorVisible = true;

    s_conLineHeight = kDefaultLineHeight;
    s_conColumns = 0;
    // When the view fails to initialise, the console falls back to the default line height and no
    // wrapping.
    if (s_conView && s_conView->Init && !s_conView->Init(pass, x, y, z, width, height, &s_conLineHeight, &s_conColumns)) {
        qmSystem::DebugPrint("qmConsole::Init(ERROR) The console view could not be made; the console is not drawn.\n");
        s_conLineHeight = kDefaultLineHeight;
        s_conColumns = 0;
    }
    // Written as a negated test so that NaN is also replaced.
    if (!(s_conLineHeight > 0.0f))
        s_conLineHeight = kDefaultLineHeight;
    // One line height is left out of the output area. For example, a height of 200 with a line
    // height of 16 gives 11.5, which truncates to 11.
    s_conVisibleLines = static_cast<s32>((height - s_conLineHeight) / s_conLineHeight);
    if (s_conVisibleLines < 1)
        s_conVisibleLines = 1;
    if (s_conView && s_conView->AllocateLines)
        s_conView->AllocateLines(s_conVisibleLines);
    s_conThread = qmSystem::GetCurrentThreadId();
    s_conInitialised = true;

    // These lines are printed after the flag is set, so they land in the output list.
    PrintColor(kCyan, "Welcome to the Quillmoor Console");
    Print("'help' or 'list' will return the valid console commands");
    Print("'lua' will enter or exit lua mode");
    if (s_conInitHook)
        s_conInitHook();
}

// Restores the previous log output first, so qmLog no longer calls into the console. Every command
// is deleted, so commands must be added again after the next Init. Swapping with empty vectors
// releases their memory.
void qmConsole::Shutdown()
{
    if (!s_conInitialised)
        return;
    SetLogRouted(false);
    while (s_conFirstCommand) {
        qmConsoleEntry* next = s_conFirstCommand->m_next;
        delete s_conFirstCommand;
        s_conFirstCommand = next;
    }
    s_conLastCommand = nullptr;
    std::vector<ConsoleOutputLine>().swap(s_conOutput);
    std::vector<ConsoleQueuedLine>().swap(s_conQueue);
    s_conPageTop = 0;
    s_conTop = 0;
    if (s_conView && s_conView->Shutdown)
        s_conView->Shutdown();
    s_conInitialised = false;
    s_conLuaMode = false;
    s_conNetMode = false;
    s_conOutputToLog = false;
}

bool qmConsole::IsInitialised() { return s_conInitialised; }

void qmConsole::Update(f32 frameTime)
{
    if (!s_conInitialised)
        return;
    // The exchange reads the request and clears it in one step, so each OpenLater opens the
    // console once.
    if (s_conOpenLater.exchange(false, std::memory_order_acq_rel))
        Open();
    if (IsOpen()) {
        if (s_conOpenFrameHook)
            s_conOpenFrameHook();
        // While the console is closed, the repeat timers stay at 0, so a key held across opening
        // does not repeat at once.
        ConsoleReadKeys(frameTime);
    } else {
        for (f32& timer : s_conKeyTimers)
            timer = 0.0f;
    }
    // The queue runs whether or not the console is open.
    ConsoleRunQueue();
    ConsoleDraw(frameTime);
}

void qmConsole::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsolePrintV(kDefaultColour, format, args);
    va_end(args);
}

void qmConsole::PrintColor(u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsolePrintV(colour, format, args);
    va_end(args);
}

u32 qmConsole::GetPrintColour() { return s_conPrintColour; }

// Adding an existing name removes the old entry first, and the new entry goes to the end of the
// list.
void qmConsole::AddCommand(const char* name, qmConsoleExecute execute, qmConsoleComplete complete)
{
    if (!name || !*name) {
        qmSystem::DebugPrint("qmConsole::AddCommand(ERROR) A command needs a name.\n");
        return;
    }
    RemoveCommand(name);
    qmConsoleEntry* entry = new qmConsoleCommand(name, execute, complete);
    if (s_conLastCommand)
        s_conLastCommand->m_next = entry;
    else
        s_conFirstCommand = entry;
    s_conLastCommand = entry;
}

bool qmConsole::RemoveCommand(const char* name)
{
    if (!name)
        return false;
    // Matches by hash as lookups do, and removes only the first match. Removing the tail moves the
    // tail pointer back to the previous entry.
    const u32 hash = qmHash(name, strlen(name), QM_NAME_HASH_SEED);
    qmConsoleEntry* previous = nullptr;
    for (qmConsoleEntry* e = s_conFirstCommand; e; previous = e, e = e->m_next) {
        if (e->m_hash != hash)
            continue;
        if (previous)
            previous->m_next = e->m_next;
        else
            s_conFirstCommand = e->m_next;
        if (s_conLastCommand == e)
            s_conLastCommand = previous;
        delete e;
        return true;
    }
    return false;
}

const qmConsoleEntry* qmConsole::GetFirstCommand() { return s_conFirstCommand; }

const qmConsoleEntry* qmConsole::FindCommand(const char* name)
{
    return name ? ConsoleFindEntry(name) : nullptr;
}

// Resetting s_conLaidOutTop to -1 forces the next draw to lay out again.
void qmConsole::Clear()
{
    s_conOutput.clear();
    s_conPageTop = 0;
    s_conTop = 0;
    s_conLaidOutTop = -1;
}

// Lines are queued and run in the next Update on the game thread; they are ignored before Init.
void qmConsole::Submit(const char* line, bool lua)
{
    if (!s_conInitialised || !line)
        return;
    s_conQueue.push_back(ConsoleQueuedLine{lua, std::string(line)});
}

void qmConsole::HandleKey(u32 key)
{
    if (!s_conInitialised)
        return;
    switch (key) {
    case kConKeyReturn: ConsoleSubmitInputLine(); return;
    case kConKeyTab: ConsoleComplete(); return;
    case kConKeyPageUp: ConsoleScroll(-s_conVisibleLines); return;
    case kConKeyPageDown: ConsoleScroll(s_conVisibleLines); return;
    case kConKeyUp: ConsoleStepHistory(-1); return;
    case kConKeyDown: ConsoleStepHistory(1); return;
    case kConKeyLeft:
        if (s_conCursor > 0)
            --s_conCursor;
        return;
    case kConKeyRight:
        if (s_conCursor < s_conLength)
            ++s_conCursor;
        return;
    case kConKeyBackspace:
        if (s_conCursor > 0) {
            // Moves the rest of the line, including its terminator, one place left over the
            // deleted character.
            memmove(s_conInput + s_conCursor - 1, s_conInput + s_conCursor, static_cast<size_t>(s_conLength - s_conCursor) + 1);
            --s_conCursor;
            --s_conLength;
        }
        return;
    default: break;
    }
    const char c = ConsoleKeyChar(key, ConsoleIsShiftHeld());
    if (c != 0)
        ConsoleInsertChar(c);
}

// A carriage return submits the line so far. Other control bytes, newline among them, and bytes
// from 0x7F up are dropped, so "a\r\nb" submits "a" and leaves "b" typed.
void qmConsole::Paste(const char* text)
{
    if (!s_conInitialised || !text)
        return;
    for (const char* at = text; *at; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c == '\r')
            ConsoleSubmitInputLine();
        else if (c >= 0x20 && c < 0x7F)
            ConsoleInsertChar(static_cast<char>(c));
    }
}

const char* qmConsole::GetInput() { return s_conInput; }

s32 qmConsole::GetCursor() { return s_conCursor; }

s32 qmConsole::GetOutputCount() { return static_cast<s32>(s_conOutput.size()); }

const char* qmConsole::GetOutputLine(s32 index, u32* colour)
{
    if (index < 0 || index >= static_cast<s32>(s_conOutput.size()))
        return nullptr;
    if (colour)
        *colour = s_conOutput[static_cast<size_t>(index)].m_colour;
    return s_conOutput[static_cast<size_t>(index)].m_text.c_str();
}

s32 qmConsole::GetTopLine() { return s_conTop; }

s32 qmConsole::GetVisibleLineCount() { return s_conVisibleLines; }

bool qmConsole::IsOpen() { return s_conOpen.load(std::memory_order_acquire); }

void qmConsole::SetOpen(bool open) { s_conOpen.store(open, std::memory_order_release); }

// The hook runs on the calling thread, right after the open flag is set.
void qmConsole::Open()
{
    SetOpen(true);
    if (OpenHook hook = s_conOpenHook.load(std::memory_order_acquire))
        hook();
}

void qmConsole::OpenLater() { s_conOpenLater.store(true, std::memory_order_release); }

void qmConsole::SetOpenHook(OpenHook hook) { s_conOpenHook.store(hook, std::memory_order_release); }

bool qmConsole::IsLuaMode() { return s_conLuaMode; }

void qmConsole::SetLuaMode(bool on) { s_conLuaMode = on; }

bool qmConsole::IsNetMode() { return s_conNetMode; }

void qmConsole::SetNetMode(bool on) { s_conNetMode = on; }

bool qmConsole::IsOutputToLog() { return s_conOutputToLog; }

void qmConsole::SetOutputToLog(bool on) { s_conOutputToLog = on; }

bool qmConsole::IsLogRouted() { return ConsoleIsLogRoutedHere(); }

// Repeated calls with the same state do nothing, so the saved output is never overwritten with the
// console's own function. Turning routing off restores the output that was saved.
void qmConsole::SetLogRouted(bool on)
{
    if (on == ConsoleIsLogRoutedHere())
        return;
    if (on) {
        s_conPreviousLogOutput = qmLogGetOutput();
        qmLogSetOutput(&ConsoleLogIntoConsole);
    } else {
        qmLogSetOutput(s_conPreviousLogOutput);
        s_conPreviousLogOutput = nullptr;
    }
}

void qmConsole::SetKeyReader(KeyReader reader) { s_conKeyReader = reader; }

void qmConsole::SetLuaRunner(LuaRunner runner) { s_conLuaRunner = runner; }

void qmConsole::SetClipboardReader(ClipboardReader reader) { s_conClipboardReader = reader; }

void qmConsole::SetView(const qmConsoleView* view) { s_conView = view; }

void qmConsole::SetInitHook(InitHook hook) { s_conInitHook = hook; }

void qmConsole::SetOpenFrameHook(FrameHook hook) { s_conOpenFrameHook = hook; }
