// qmConsole: the in-game command line. One console per process (module state
// behind static functions), game thread only.
//
// - Printing: Print/PrintColor. Before Init (and after Shutdown) each line
//   goes to the engine log (qmLog) when a log output is installed, else to
//   the debug output. Once initialised, lines go to the output list (or to
//   qmLog while "useqmlog" is on), and also to the debug output when no log
//   output is installed.
// - Commands: AddCommand/RemoveCommand keep one list in registration order,
//   looked up by the name hash. Submitted lines are queued and run by Update:
//   words split at spaces (at most kMaxWords, further words dropped), word 0
//   names the command. In Lua mode lines run through the installed Lua runner.
// - Input: HandleKey edits the 255-character input line (history of 10 lines,
//   Tab completion, cursor, scrolling); Paste inserts clipboard text.
// - Layers above plug in through hooks installed by the shell: the keyboard
//   of controller 0, the Lua runner and the view that draws the console.
// - Error reports open the console (Open) so that their lines are seen at
//   once; the open hook also clears controller 0's keyboard state.
#pragma once

#include "base/qmTypes.h"

class qmRenderPass;

// The words of a submitted line; word 0 is the command name.
struct qmConsoleArgs {
    static constexpr s32 kMaxWords = 10;
    static constexpr u32 kWordSize = 256;

    s32 m_count;
    char m_words[kMaxWords][kWordSize];

    // Splits text at spaces (runs of spaces separate words; a word longer
    // than kWordSize - 1 characters is cut).
    void Split(const char* text);
    // Word index, or "" when there is no such word.
    const char* Get(s32 index) const;
};
static_assert(sizeof(qmConsoleArgs) == 2564, "word count and ten words of 256 bytes");

// A registered command: name (not copied: it must outlive the entry), its
// hash and the link to the next entry.
class qmConsoleEntry {
public:
    explicit qmConsoleEntry(const char* name);
    virtual ~qmConsoleEntry() = default;
    qmConsoleEntry(const qmConsoleEntry&) = delete;
    qmConsoleEntry& operator=(const qmConsoleEntry&) = delete;

    virtual void Execute(const qmConsoleArgs& args) = 0;
    // Candidate number candidate for argument argIndex, or null when there
    // are no more.
    virtual const char* GetCompletion(s32 argIndex, s32 candidate) const;

    const char* GetName() const { return m_name; }
    u32 GetHash() const { return m_hash; }
    qmConsoleEntry* GetNext() const { return m_next; }

private:
    friend class qmConsole;
    const char* m_name;
    u32 m_hash;
    qmConsoleEntry* m_next = nullptr;
};

typedef void (*qmConsoleExecute)(const qmConsoleArgs& args);
typedef const char* (*qmConsoleComplete)(s32 argIndex, s32 candidate);

// The entry AddCommand creates: calls its two callbacks.
class qmConsoleCommand : public qmConsoleEntry {
public:
    qmConsoleCommand(const char* name, qmConsoleExecute execute, qmConsoleComplete complete);
    void Execute(const qmConsoleArgs& args) override;
    const char* GetCompletion(s32 argIndex, s32 candidate) const override;

private:
    qmConsoleExecute m_execute;
    qmConsoleComplete m_complete;
};

// What the view draws in a frame.
struct qmConsoleFrame {
    const char* m_input;
    s32 m_cursor;
    bool m_cursorVisible;
    // The output lines from the current top; m_relayout is set when they
    // must be laid out again (the top moved, or the list does not yet fill
    // the console).
    s32 m_lineCount;
    const char* const* m_lines;
    const u32* m_colours;
    bool m_relayout;
};

// Drawing, installed by the shell (render layer). Init returns false when it
// cannot draw; lineHeight and columns (characters per line, 0 = no wrap) come
// from the console font.
struct qmConsoleView {
    bool (*Init)(qmRenderPass* pass, f32 x, f32 y, f32 z, f32 width, f32 height, f32* lineHeight, s32* columns);
    // The visible line count follows from Init's line height: the view makes
    // its line components when AllocateLines runs.
    void (*AllocateLines)(s32 visibleLines);
    void (*Draw)(const qmConsoleFrame& frame);
    void (*Hide)();
    void (*Shutdown)();
};

class qmConsole {
public:
    // Colour of lines printed with Print (opaque white).
    static constexpr u32 kDefaultColour = 0xFFFFFFFFu;
    static constexpr u32 kRed = 0xFFFF0000u;
    static constexpr u32 kCyan = 0xFF00FFFFu;
    // Longer texts are cut to kLineSize - 1 characters.
    static constexpr u32 kLineSize = 1024;
    // A printed text makes at most this many output lines.
    static constexpr s32 kMaxPrintLines = 32;
    // The input line holds at most kInputSize - 1 characters.
    static constexpr s32 kInputSize = 256;
    static constexpr s32 kHistorySize = 10;
    static constexpr s32 kKeyCount = 256;
    // A held key repeats after kRepeatDelay, then every kRepeatInterval.
    static constexpr f32 kRepeatDelay = 0.5f;
    static constexpr f32 kRepeatInterval = 0.04f;
    static constexpr f32 kBlinkTime = 0.5f;
    // Line height used when no view is installed (tests).
    static constexpr f32 kDefaultLineHeight = 0.25f;

    // Once; a second call does nothing. Registers nothing itself: the default
    // commands come from the shell (SetInitHook).
    static void Init(qmRenderPass* pass, f32 x, f32 y, f32 z, f32 width, f32 height);
    // Frees lines, queued lines, every command and the view; uninitialised.
    static void Shutdown();
    static bool IsInitialised();
    // Keyboard (when open), paste, the queued lines (also when closed), drawing.
    static void Update(f32 frameTime);

    // printf-style output; a text with several lines is printed line by line.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void PrintColor(u32 colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The colour of the text being printed (kDefaultColour outside PrintColor).
    static u32 GetPrintColour();

    // Registers (or replaces the command of the same name). The name is not copied.
    static void AddCommand(const char* name, qmConsoleExecute execute, qmConsoleComplete complete);
    // Removes the command whose name hash equals the hash of name; true when one was.
    static bool RemoveCommand(const char* name);
    static const qmConsoleEntry* GetFirstCommand();
    static const qmConsoleEntry* FindCommand(const char* name);
    // Removes all output lines.
    static void Clear();

    // Appends a line to the queue run by the next Update.
    static void Submit(const char* line, bool lua);
    static void HandleKey(u32 virtualKey);
    // Inserts text at the cursor: printable characters only, CR submits the
    // line as Return does, LF is skipped, other control characters dropped;
    // characters that do not fit the line are dropped.
    static void Paste(const char* text);

    // The input line and its cursor.
    static const char* GetInput();
    static s32 GetCursor();
    static s32 GetOutputCount();
    // Output line index (0 = oldest), or null; colour through colour.
    static const char* GetOutputLine(s32 index, u32* colour = nullptr);
    static s32 GetTopLine();
    static s32 GetVisibleLineCount();

    static bool IsOpen();
    static void SetOpen(bool open);
    // Sets the open flag and runs the open hook (error paths).
    static void Open();
    // Any thread: the next Update opens the console as Open does.
    static void OpenLater();
    typedef void (*OpenHook)();
    static void SetOpenHook(OpenHook hook);

    static bool IsLuaMode();
    static void SetLuaMode(bool on);
    static bool IsNetMode();
    static void SetNetMode(bool on);
    // "useqmlog": console output goes to qmLog instead of the output list.
    static bool IsOutputToLog();
    static void SetOutputToLog(bool on);
    // "hijack": qmLog is routed into the console. While it is, console output
    // stays in the output list, so that the two routings never loop.
    static bool IsLogRouted();
    static void SetLogRouted(bool on);

    // Keyboard of controller 0: 256 held and 256 pressed-this-frame bytes by
    // virtual-key code; false when there is no keyboard.
    typedef bool (*KeyReader)(const u8** held, const u8** pressed);
    static void SetKeyReader(KeyReader reader);
    // Runs one Lua-mode line.
    typedef void (*LuaRunner)(const char* text);
    static void SetLuaRunner(LuaRunner runner);
    // Reads the clipboard's text into buffer (zero-terminated); false when
    // it cannot be read or holds no text.
    typedef bool (*ClipboardReader)(char* buffer, u32 size);
    static void SetClipboardReader(ClipboardReader reader);
    static void SetView(const qmConsoleView* view);
    // Runs at the end of Init (registers the default commands).
    typedef void (*InitHook)();
    static void SetInitHook(InitHook hook);
    // Runs at the start of each Update while open (the tweak menu gives up
    // the keyboard for the frame).
    typedef void (*FrameHook)();
    static void SetOpenFrameHook(FrameHook hook);
};
