// Window classes, windows, per-thread message queues and the pump, over SDL2
// (the calls are described in win32/Window.h).
//
// One State under one mutex holds the window records (the HWND is the
// record's id), the registered classes, a message queue per thread and the
// SDL window holds. The video thread (the first to create a window) owns the
// windows and turns SDL's events into posted messages inside its pump; sends
// and owner-only calls from other threads wait in the owner's queue until
// its next pump. SIGINT and SIGTERM post WM_CLOSE to the oldest window.
//
// Sections:
//   state                     window, class, queue and hold records; the State
//   thread queues and posting per-thread queues, wake-ups, PostLocked
//   close signals and video start
//                             SIGINT/SIGTERM handling, EnsureVideo
//   calls across threads      serving sends, SendAcross, RunOnOwner, RunOnVideoThread
//   SDL events to messages    keys, mouse, wheel and window events
//   the pump                  Pump, shared by GetMessageA and PeekMessageA
//   classes and windows       RegisterClassA .. DefWindowProcA
//   messages                  GetMessageA .. GetQueueStatus
//   window geometry and styles
//                             Get/SetWindowLongA, SetWindowPos, the rectangles
//   focus, monitors and cursor
//   SDL window holds and fake monitors
//                             win32::GetSDLWindow, Hold/ReleaseSDLWindow, SetFakeMonitors
//   the end of video          win32::ShutdownVideo
#include "win32/Window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WindowInternal.h"
#include "win32/Keys.h"
#include "win32/Sync.h"
#include "win32/System.h"
#include "win32/Time.h"

namespace {

// ---------------------------------------------------------------- state

using Lock = std::unique_lock<std::mutex>;

// The longest a pump waits before it looks at the close-signal flag again.
constexpr Uint32 kPumpWaitMs = 50;

// One record per window. Records are shared_ptrs, so a caller holding one from Find can keep using
// it after DestroyWindow drops it from the map. id is the HWND value and sdlId ties SDL events
// back to the record. owner is the creating thread, the only thread DestroyWindow accepts.
// destroying stops a second, nested DestroyWindow (from WM_DESTROY or DefWindowProcA) from running
// the teardown twice.
struct WindowRecord {
    uintptr_t id = 0;
    std::string className;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Screen coordinates, with right and bottom equal to left plus width and top plus height;
    // GetClientRect turns this into 0,0,width,height.
    RECT rect = {0, 0, 0, 0};
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    DWORD owner = 0;
    bool visible = false;
    bool destroying = false;
};

// A message sent from another thread (or a call forwarded to the owner
// thread), served by the owner's pump.
struct SentItem {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // When call is set, the owner's pump runs it; otherwise it hands hwnd, message, wParam and
    // lParam to the window's proc. done is set under the mutex, and the sender waits on cond until
    // it turns true.
    std::function<LRESULT()> call;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    DWORD thread = 0;
    std::deque<MSG> posted;
    // shared_ptrs, because the sender keeps its own reference and reads result after the owner has
    // popped the item.
    std::deque<std::shared_ptr<SentItem>> sent;
    bool quit = false;
    int quitCode = 0;
    // A non-video pump waits until this differs from the value it read under the lock, so a wake
    // that comes between its check and its wait is not lost.
    uint64_t generation = 0;  // bumped on every arrival
};

struct ClassRecord {
    WNDCLASSA wc;
    std::string name;
    // CreateWindowExA increments this; DestroyWindow and ShutdownVideo decrement it.
    // UnregisterClassA refuses while it is above zero.
    int windows = 0;
};

struct SdlHold {
    int count = 0;
    bool destroyed = false;  // its window is gone
};

struct State {
    std::mutex mutex;
    std::condition_variable cond;
    // Ids rise from nextId and are not reused, so begin() is the oldest living window, the one
    // that close signals and SDL_QUIT send WM_CLOSE to.
    std::map<uintptr_t, std::shared_ptr<WindowRecord>> windows;  // by id: the oldest first
    std::map<std::string, ClassRecord> classes;                  // by lower-case name
    std::map<DWORD, std::shared_ptr<Queue>> queues;
    uintptr_t nextId = 1;
    // Each successful RegisterClassA returns the next atom, and unregistering gives none back.
    // Every lookup in this file goes by lower-case name.
    ATOM nextAtom = 0xC000;
    bool videoUp = false;
    DWORD videoThread = 0;
    // wakeEvent is the SDL user event type registered in EnsureVideo. wakePending keeps at most
    // one wake event in SDL's queue; Translate clears it when that event comes through.
    Uint32 wakeEvent = 0;
    bool wakePending = false;
    HWND foreground = nullptr;
    // The ShowCursor counter; the cursor is shown while it is zero or more.
    int cursorCount = 0;
    POINT cursor = {0, 0};
    bool suppressRawAt = false;  // the motion that a warp causes is not device motion
    POINT suppressPoint = {0, 0};
    bool fakeMonitors = false;
    std::vector<RECT> fakeMonitorRects;
    // SDL windows a renderer holds (win32::HoldSDLWindow). A held window that
    // DestroyWindow took away stays alive, hidden, until its last hold goes:
    // a GL context may still draw into it on another thread.
    std::map<SDL_Window*, SdlHold> holds;
    std::vector<SDL_Window*> releasedWindows;  // destroyed and released: the video thread frees them
};

State& S()
{
    // Allocated and not deleted, so QueueGuard destructors that run at thread exit can still lock
    // it after static objects have gone.
    static State* state = new State;  // outlives every thread's exit handling
    return *state;
}

std::mutex& VideoInitMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Written only by the signal handler, which may write nothing but a volatile sig_atomic_t.
// DeliverCloseSignal reads it in the video thread's pump.
volatile sig_atomic_t g_closeRequested = 0;

HWND ToHandle(uintptr_t id) { return reinterpret_cast<HWND>(id); }
uintptr_t ToId(HWND window) { return reinterpret_cast<uintptr_t>(window); }

std::string Lower(const char* text)
{
    // A null name gives an empty key. The cast to unsigned char keeps tolower defined for bytes
    // above 127. For example "MyWnd" becomes "mywnd", so class names match regardless of case.
    std::string out(text ? text : "");
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// The caller holds the mutex. A null handle finds nothing because ids start at 1.
std::shared_ptr<WindowRecord> FindLocked(HWND window)
{
    auto it = S().windows.find(ToId(window));
    return it == S().windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> Find(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return FindLocked(window);
}

// Scans every window. Events for SDL windows this layer did not make, or whose window is already
// destroyed, find nothing and are dropped.
std::shared_ptr<WindowRecord> FindBySdlIdLocked(Uint32 sdlId)
{
    for (auto& entry : S().windows)
        if (entry.second->sdlId == sdlId)
            return entry.second;
    return nullptr;
}

// ---------------------------------------------------------------- thread queues and posting

void FailSentLocked(Queue& queue, HWND onlyFor)
{
    // A null onlyFor fails every pending send; otherwise only sends to that window fail. Each one
    // is marked done with result 0 and erased, and the notify wakes the senders waiting in
    // SendAcross.
    for (auto it = queue.sent.begin(); it != queue.sent.end();) {
        if (onlyFor == nullptr || (*it)->hwnd == onlyFor) {
            (*it)->result = 0;
            (*it)->done = true;
            it = queue.sent.erase(it);
        } else {
            ++it;
        }
    }
    S().cond.notify_all();
}

// Removes a thread's queue when the thread ends; senders waiting on it are
// released with a result of 0.
struct QueueGuard {
    DWORD thread = 0;
    // thread is set only when QueueLocked makes a queue on its own thread; 0 means this thread has
    // nothing to remove.
    ~QueueGuard()
    {
        if (thread == 0)
            return;
        std::lock_guard<std::mutex> lock(S().mutex);
        auto it = S().queues.find(thread);
        if (it != S().queues.end()) {
            FailSentLocked(*it->second, nullptr);
            S().queues.erase(it);
        }
    }
};
thread_local QueueGuard t_queueGuard;

// Returns the thread's queue and makes it on demand when create is true; with create false a
// thread with no queue gives nullptr.
std::shared_ptr<Queue> QueueLocked(DWORD thread, bool create)
{
    auto it = S().queues.find(thread);
    if (it != S().queues.end())
        return it->second;
    if (!create)
        return nullptr;
    auto queue = std::make_shared<Queue>();
    queue->thread = thread;
    S().queues[thread] = queue;
    if (thread == GetCurrentThreadId())
        t_queueGuard.thread = thread;
    return queue;
}

// Wakes the queue's thread, wherever it waits.
void WakeLocked(Queue& queue)
{
    // Bumping generation and notifying wakes every condition waiter: non-video pumps and senders
    // in SendAcross. The video thread waits inside SDL_WaitEventTimeout instead, so it also needs
    // an SDL event. None is pushed when the video thread wakes itself, because it is not waiting
    // then.
    ++queue.generation;
    S().cond.notify_all();
    if (S().videoUp && queue.thread == S().videoThread && queue.thread != GetCurrentThreadId() &&
        !S().wakePending) {
        SDL_Event event;
        SDL_zero(event);
        event.type = S().wakeEvent;
        // SDL_PushEvent returns 1 when the event was queued. If it fails, wakePending stays false
        // so the next wake tries again, and the pump's 50 ms timeout covers the gap.
        if (SDL_PushEvent(&event) == 1)
            S().wakePending = true;
    }
}

// Frees the SDL windows whose window was destroyed and whose last hold has
// gone since. Video thread only.
void FreeReleasedWindows()
{
    // The list is swapped out under the lock and destroyed after it is released. On any thread but
    // the video thread this returns at once and leaves the list for the video thread's next pump.
    std::vector<SDL_Window*> released;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (!S().videoUp || S().videoThread != GetCurrentThreadId())
            return;
        released.swap(S().releasedWindows);
    }
    for (SDL_Window* sdl : released)
        SDL_DestroyWindow(sdl);
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // pt is the last cursor position taken from SDL events or SetCursorPos; callers hold the
    // mutex, since S().cursor is read here.
    msg.time = GetTickCount();
    msg.pt = S().cursor;
    return msg;
}

// A null window posts a thread message to the calling thread's own queue. An unknown window gives
// false and queues nothing. Otherwise the message goes to the owner's queue, which is made if
// needed, and the owner is woken.
bool PostLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD owner = GetCurrentThreadId();
    if (window) {
        auto record = FindLocked(window);
        if (!record)
            return false;
        owner = record->owner;
    }
    auto queue = QueueLocked(owner, true);
    queue->posted.push_back(MakeMessage(window, message, wParam, lParam));
    WakeLocked(*queue);
    return true;
}

// ---------------------------------------------------------------- close signals and video start

void OnCloseSignal(int signalNumber)
{
    if (g_closeRequested) {
        // The first request has not been served: the pump is stuck, so let the
        // signal end the process.
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigaction(signalNumber, &action, nullptr);
        raise(signalNumber);
        return;
    }
    // The handler only sets the flag, since it cannot take the mutex; the video thread's pump
    // turns it into WM_CLOSE in DeliverCloseSignal.
    g_closeRequested = 1;
}

void InstallCloseSignals()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnCloseSignal;
    // No other signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // other threads' blocking calls carry on
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Starts SDL's video on the calling thread, which becomes the video thread.
// False when video cannot start or belongs to another thread.
bool EnsureVideo()
{
    // This lock serializes the whole start. S().mutex is not held across SDL_InitSubSystem, so
    // without it two threads creating their first windows at the same time could both start video.
    // The first thread becomes the video thread, and later callers from other threads get false.
    std::lock_guard<std::mutex> initLock(VideoInitMutex());
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (S().videoUp)
            return S().videoThread == GetCurrentThreadId();
    }
    // With these hints SDL leaves SIGINT and SIGTERM to InstallCloseSignals and does not post
    // SDL_QUIT when the last window closes. A window closed by the user reaches the program as
    // WM_CLOSE for that window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        char text[512];
        snprintf(text, sizeof(text), "win32: the video system did not start: %s\n", SDL_GetError());
        OutputDebugStringA(text);
        return false;
    }
    // The GL library stays loaded for the life of the process: windows come
    // and go without reloading it, and the driver's own allocations stay
    // reachable (unloading it leaves them behind as leaks).
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        char text[512];
        snprintf(text, sizeof(text), "win32: no OpenGL library: %s\n", SDL_GetError());
        OutputDebugStringA(text);
    }
    // The wake type is stored in the same locked step that sets videoUp, so WakeLocked, which
    // tests videoUp, never pushes an event with an unset type.
    Uint32 wake = SDL_RegisterEvents(1);
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().videoUp = true;
        S().videoThread = GetCurrentThreadId();
        S().wakeEvent = wake;
        QueueLocked(S().videoThread, true);  // forwarded calls wait here until the thread pumps
    }
    InstallCloseSignals();
    win32::InstallMessageBoxPresenter();
    return true;
}

// ---------------------------------------------------------------- calls across threads

// Serves every message sent to the calling thread from elsewhere.
void ServeSent()
{
    // Items are popped one at a time under the lock and run without it, because a proc or
    // forwarded call may lock the mutex itself or send to another thread. The loop ends when the
    // queue is empty or missing, so items that arrive while it runs are served in the same call.
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        std::shared_ptr<SentItem> item;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            auto queue = QueueLocked(self, false);
            if (!queue || queue->sent.empty())
                return;
            item = queue->sent.front();
            queue->sent.pop_front();
        }
        LRESULT result = 0;
        if (item->call) {
            result = item->call();
        } else {
            // If the window was destroyed after the send, Find fails and the result stays 0.
            auto record = Find(item->hwnd);
            if (record && record->proc)
                result = record->proc(item->hwnd, item->message, item->wParam, item->lParam);
        }
        std::lock_guard<std::mutex> lock(S().mutex);
        item->result = result;
        item->done = true;
        S().cond.notify_all();
    }
}

// Hands an item to another thread's pump and waits for it, serving the
// calling thread's own sends meanwhile so two threads sending to each other
// do not lock up.
LRESULT SendAcross(DWORD owner, const std::shared_ptr<SentItem>& item)
{
    // For example, when thread A sends to B while B sends to A, each serves the other's item
    // inside this loop, so both sends finish.
    const DWORD self = GetCurrentThreadId();
    Lock lock(S().mutex);
    auto queue = QueueLocked(owner, false);
    if (!queue) {
        // The owner has never pumped yet; its queue is made now so the item
        // waits for its first pump.
        queue = QueueLocked(owner, true);
    }
    queue->sent.push_back(item);
    WakeLocked(*queue);
    while (!item->done) {
        auto own = QueueLocked(self, false);
        if (own && !own->sent.empty()) {
            lock.unlock();
            ServeSent();
            lock.lock();
            continue;
        }
        // A timed wait, so the loop looks at its own sent queue again even without a notify; the
        // loop condition also covers spurious wakeups.
        S().cond.wait_for(lock, std::chrono::milliseconds(kPumpWaitMs));
    }
    return item->result;
}

// Runs the call on the thread that owns the window (directly when that is
// the caller).
LRESULT RunOnOwner(const std::shared_ptr<WindowRecord>& record, std::function<LRESULT()> call)
{
    // The call finishes only when the owner thread pumps; until then the calling thread blocks,
    // serving its own sends.
    if (record->owner == GetCurrentThreadId())
        return call();
    auto item = std::make_shared<SentItem>();
    item->hwnd = ToHandle(record->id);
    item->call = std::move(call);
    return SendAcross(record->owner, item);
}

LRESULT RunOnVideoThread(std::function<LRESULT()> call)
{
    DWORD owner;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // Before video starts the call is not run and 0 is returned.
        if (!S().videoUp)
            return 0;
        owner = S().videoThread;
    }
    if (owner == GetCurrentThreadId())
        return call();
    auto item = std::make_shared<SentItem>();
    item->call = std::move(call);
    return SendAcross(owner, item);
}

// ---------------------------------------------------------------- SDL events to messages

WPARAM MouseKeyFlags(Uint32 buttons)
{
    // The button bits come from the event, but Shift and Ctrl come from SDL's modifier state at
    // the time of translation.
    WPARAM flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mod & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

// Key message parameter: repeat count in bits 0-14, scan code in 16-23,
// context (Alt held) in 29, previous key state in 30, transition in 31.
LPARAM KeyParam(const SDL_KeyboardEvent& key, bool down)
{
    // For example, a first press of scan code 4 without Alt gives 1 | 4<<16 = 0x00040001; its
    // release with Alt held adds bits 29, 30 and 31, giving 0xE0040001. The scan code is SDL's,
    // masked to 8 bits.
    DWORD value = 1u;
    value |= (static_cast<DWORD>(key.keysym.scancode) & 0xFFu) << 16;
    if (key.keysym.mod & KMOD_ALT)
        value |= 1u << 29;
    if (!down || key.repeat)
        value |= 1u << 30;
    if (!down)
        value |= 1u << 31;
    return static_cast<LPARAM>(value);
}

void TranslateWindowEventLocked(const SDL_WindowEvent& event)
{
    // Window events for unknown SDL windows are dropped.
    auto record = FindBySdlIdLocked(event.windowID);
    if (!record)
        return;
    HWND hwnd = ToHandle(record->id);
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        PostLocked(hwnd, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        S().foreground = hwnd;
        PostLocked(hwnd, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (S().foreground == hwnd)
            S().foreground = nullptr;
        PostLocked(hwnd, WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED: {
        // A move keeps the size: a rect of {0,0,800,600} moved to (100,50) becomes
        // {100,50,900,650}. A size change below keeps left and top.
        LONG width = record->rect.right - record->rect.left;
        LONG height = record->rect.bottom - record->rect.top;
        record->rect = {event.data1, event.data2, event.data1 + width, event.data2 + height};
        // MAKELPARAM packs x into the low 16 bits and y into the high 16 bits.
        PostLocked(hwnd, WM_MOVE, 0, MAKELPARAM(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        record->rect.right = record->rect.left + event.data1;
        record->rect.bottom = record->rect.top + event.data2;
        PostLocked(hwnd, WM_SIZE, 0, MAKELPARAM(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_SHOWN:
        record->visible = true;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        record->visible = false;
        break;
    default:
        break;
    }
}

void PostCloseToMainWindowLocked()
{
    if (!S().windows.empty())
        PostLocked(ToHandle(S().windows.begin()->first), WM_CLOSE, 0, 0);
}

// Turns one SDL event into window messages.
void Translate(const SDL_Event& event)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // A wake event only clears the flag, so the next WakeLocked may push another; its job was to
    // end the pump's wait.
    if (event.type == S().wakeEvent) {
        S().wakePending = false;
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        PostCloseToMainWindowLocked();
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEventLocked(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        auto record = FindBySdlIdLocked(event.key.windowID);
        if (!record)
            break;
        UINT vk = win32::VirtualKeyFromSDL(event.key.keysym.sym, event.key.keysym.scancode);
        if (vk == 0)
            break;
        bool down = event.type == SDL_KEYDOWN;
        // Alt held, Alt itself or F10 makes the WM_SYS variants. A vk of 0 means the key has no
        // mapping, and it is dropped.
        bool system = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU || vk == VK_F10;
        UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        PostLocked(ToHandle(record->id), message, vk, KeyParam(event.key, down));
        break;
    }
    case SDL_MOUSEMOTION: {
        auto record = FindBySdlIdLocked(event.motion.windowID);
        if (!record)
            break;
        HWND hwnd = ToHandle(record->id);
        // SDL gives client coordinates; adding the window's left and top keeps S().cursor in
        // screen coordinates.
        S().cursor = {record->rect.left + event.motion.x, record->rect.top + event.motion.y};
        PostLocked(hwnd, WM_MOUSEMOVE, MouseKeyFlags(event.motion.state),
                   MAKELPARAM(event.motion.x, event.motion.y));
        // SetCursorPos marks its target point. Motion that lands exactly there is taken as the
        // warp's own motion and makes no WM_INPUT. The mark is cleared by any motion, so only the
        // first motion after a warp is checked.
        bool warped = S().suppressRawAt && S().suppressPoint.x == S().cursor.x && S().suppressPoint.y == S().cursor.y;
        S().suppressRawAt = false;
        HWND target = nullptr;
        bool sink = false;
        // Raw input is posted only when the motion is not a warp and not synthesized from touch, a
        // raw mouse target is registered, the target is the foreground window or sink is set, and
        // the target still exists.
        if (!warped && event.motion.which != SDL_TOUCH_MOUSEID && win32::detail::RawMouseTarget(&target, &sink) &&
            (sink || S().foreground == target) && FindLocked(target)) {
            HRAWINPUT input = win32::detail::RawStoreMouse(MOUSE_MOVE_RELATIVE, event.motion.xrel, event.motion.yrel);
            PostLocked(target, WM_INPUT, RIM_INPUT, reinterpret_cast<LPARAM>(input));
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        auto record = FindBySdlIdLocked(event.button.windowID);
        if (!record)
            break;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        UINT message;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Other buttons make no message; returning here still releases the lock_guard.
        default: return;
        }
        S().cursor = {record->rect.left + event.button.x, record->rect.top + event.button.y};
        PostLocked(ToHandle(record->id), message, MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                   MAKELPARAM(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        auto record = FindBySdlIdLocked(event.wheel.windowID);
        if (!record)
            break;
        // One notch (y = 1) gives WHEEL_DELTA, 120. Flipped wheels are negated so the sign follows
        // the physical direction. The value is clamped to a SHORT, so y = 300 gives 36000, clamped
        // to 32767. lParam carries the cursor's screen position.
        long delta = static_cast<long>(event.wheel.y) * WHEEL_DELTA;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            delta = -delta;
        delta = std::clamp(delta, -32768L, 32767L);
        WPARAM wParam = MAKEWPARAM(MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)), static_cast<SHORT>(delta));
        PostLocked(ToHandle(record->id), WM_MOUSEWHEEL, wParam, MAKELPARAM(S().cursor.x, S().cursor.y));
        break;
    }
    default:
        break;
    }
}

void PumpSDL()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event);
}

// ---------------------------------------------------------------- the pump

void DeliverCloseSignal()
{
    // The flag is read without the lock and cleared only after the post, so with no window open
    // the request waits for the first window.
    if (!g_closeRequested)
        return;
    std::lock_guard<std::mutex> lock(S().mutex);
    if (S().windows.empty())
        return;  // kept until there is a window to close
    PostCloseToMainWindowLocked();
    g_closeRequested = 0;
}

bool InRange(UINT message, UINT filterMin, UINT filterMax)
{
    // A filter of 0,0 accepts every message.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

// Shared body of GetMessageA and PeekMessageA. Answers 1 with a message, 0
// when none (without waiting), -1 on a bad filter window.
int Pump(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove, bool wait)
{
    // Each pass serves sends first. On the video thread it then frees released SDL windows,
    // delivers a pending close signal, drains SDL's events and serves sends again, since
    // translation can wake senders. Then the thread's posted queue is scanned, and WM_QUIT is
    // reported only when no posted message matches.
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // A filter window that does not exist, including one already destroyed, fails at once.
    if (window && !Find(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        ServeSent();
        const bool video = win32::detail::IsVideoThread();
        if (video) {
            FreeReleasedWindows();
            DeliverCloseSignal();
            PumpSDL();
            ServeSent();
        }
        {
            Lock lock(S().mutex);
            auto queue = QueueLocked(self, true);
            for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
                // The first match in arrival order wins; messages for other windows or outside the
                // range keep their place.
                if ((window == nullptr || it->hwnd == window) && InRange(it->message, filterMin, filterMax)) {
                    *out = *it;
                    if (remove)
                        queue->posted.erase(it);
                    return 1;
                }
            }
            // WM_QUIT is built from the quit flag rather than queued. It is cleared only when
            // removed, so a peek without PM_REMOVE keeps reporting it.
            if (queue->quit && InRange(WM_QUIT, filterMin, filterMax)) {
                *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
                if (remove)
                    queue->quit = false;
                return 1;
            }
            if (!wait)
                return 0;
            if (!video) {
                const uint64_t seen = queue->generation;
                S().cond.wait_for(lock, std::chrono::milliseconds(kPumpWaitMs),
                                  [&] { return queue->generation != seen || g_closeRequested; });
                continue;
            }
        }
        // The video thread blocks in SDL, so window events and the pushed wake event both end the
        // wait. The 50 ms timeout makes it look at the close flag again.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(kPumpWaitMs)))
            Translate(event);
    }
}

// A border appears only when every bit of WS_CAPTION is set. SetWindowLongA calls this on the
// owner thread.
void ApplyStyle(const WindowRecord& record)
{
    if (!record.sdl)
        return;
    SDL_SetWindowBordered(record.sdl, (record.style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(record.sdl, (record.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

namespace win32::detail {
// False before video starts and on every thread but the first window creator.
bool IsVideoThread()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().videoUp && S().videoThread == GetCurrentThreadId();
}

// Before video starts the call runs on the caller. Afterwards it runs on the video thread while
// the caller waits, which is why the lambda may capture call by reference.
void RunOnVideoThreadOrHere(const std::function<void()>& call)
{
    bool videoUp;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        videoUp = S().videoUp;
    }
    if (!videoUp) {
        call();
        return;
    }
    RunOnVideoThread([&call]() -> LRESULT {
        call();
        return 0;
    });
}
}  // namespace win32::detail

// ---------------------------------------------------------------- classes and windows

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    // The class needs a non-empty name and a proc. A name already registered in any case fails
    // with ERROR_CLASS_ALREADY_EXISTS.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpszClassName[0] || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    std::string key = Lower(windowClass->lpszClassName);
    if (S().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassRecord& record = S().classes[key];
    record.wc = *windowClass;
    record.name = windowClass->lpszClassName;
    record.wc.lpszClassName = nullptr;  // the caller's text may not outlive the call
    record.wc.lpszMenuName = nullptr;
    // The returned atom rises from 0xC000 with each successful registration.
    return S().nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // A null name becomes the empty key, which RegisterClassA never stores, so it fails with
    // ERROR_CLASS_DOES_NOT_EXIST.
    auto it = S().classes.find(Lower(className));
    if (it == S().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (it->second.windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    S().classes.erase(it);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID parameter)
{
    // The proc is copied under the lock and the lock released, since EnsureVideo and SDL calls run
    // without it. The class is looked up again before the record is stored, because it may be
    // unregistered in between.
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        auto it = S().classes.find(Lower(className));
        if (it == S().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        proc = it->second.wc.lpfnWndProc;
    }
    // Only the video thread makes windows: the first caller here becomes it, and calls from other
    // threads fail with ERROR_ACCESS_DENIED.
    if (!EnsureVideo()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // CW_USEDEFAULT lets SDL place the window and gives 640 by 480. Sizes below 1 become 1. The
    // window starts hidden and is shown only after WM_CREATE succeeds.
    int sdlX = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    int sdlY = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    int sdlWidth = width == CW_USEDEFAULT ? 640 : std::max(width, 1);
    int sdlHeight = height == CW_USEDEFAULT ? 480 : std::max(height, 1);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // An OpenGL-capable window is tried first; if SDL refuses, the same window is tried without
    // the GL flag.
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", sdlX, sdlY, sdlWidth, sdlHeight, flags | SDL_WINDOW_OPENGL);
    if (!sdl) {
        char text[512];
        snprintf(text, sizeof(text), "CreateWindowExA: no OpenGL-ready window (%s); trying without\n", SDL_GetError());
        OutputDebugStringA(text);
        sdl = SDL_CreateWindow(title ? title : "", sdlX, sdlY, sdlWidth, sdlHeight, flags);
    }
    if (!sdl) {
        char text[512];
        snprintf(text, sizeof(text), "CreateWindowExA: %s\n", SDL_GetError());
        OutputDebugStringA(text);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int actualX = 0, actualY = 0;
    // Only a position SDL chose is read back; given coordinates are stored as given. For example x
    // = CW_USEDEFAULT, y = 100, width CW_USEDEFAULT and height 0, with SDL placing the window at x
    // 320, give a rect of {320,100,960,101}.
    SDL_GetWindowPosition(sdl, &actualX, &actualY);
    if (x != CW_USEDEFAULT)
        actualX = x;
    if (y != CW_USEDEFAULT)
        actualY = y;

    auto record = std::make_shared<WindowRecord>();
    record->className = Lower(className);
    record->proc = proc;
    record->style = style;
    record->exStyle = exStyle;
    record->rect = {actualX, actualY, actualX + sdlWidth, actualY + sdlHeight};
    record->sdl = sdl;
    record->sdlId = SDL_GetWindowID(sdl);
    record->owner = GetCurrentThreadId();
    HWND hwnd;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        auto it = S().classes.find(record->className);
        if (it == S().classes.end()) {  // unregistered meanwhile
            SDL_DestroyWindow(sdl);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        it->second.windows++;
        record->id = S().nextId++;
        S().windows[record->id] = record;
        // The owner's queue is made now, so messages posted to the new window have somewhere to
        // wait.
        QueueLocked(record->owner, true);
        hwnd = ToHandle(record->id);
    }
    // WM_CREATE goes straight to the proc on this thread, with the raw creation parameter as
    // lParam. A result of -1 destroys the window and returns null.
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(parameter)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL DestroyWindow(HWND window)
{
    // WM_DESTROY reaches the proc before the record leaves the map, so the proc still sees a valid
    // window. After that the class count drops, foreground is cleared, posted messages for the
    // window are dropped, and senders waiting on it get 0.
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (record->owner != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (record->destroying)
        return TRUE;
    record->destroying = true;
    record->proc(window, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().windows.erase(record->id);
        auto cls = S().classes.find(record->className);
        if (cls != S().classes.end())
            cls->second.windows--;
        if (S().foreground == window)
            S().foreground = nullptr;
        auto queue = QueueLocked(record->owner, false);
        if (queue) {
            auto& posted = queue->posted;
            posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                         posted.end());
            FailSentLocked(*queue, window);
        }
    }
    // The window's raw input state is dropped once the window has left the map.
    win32::detail::RawForgetWindow(window);
    SDL_Window* sdl = record->sdl;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // Clearing sdl under the lock means GetSDLWindow and HoldSDLWindow stop finding this SDL
        // window before it is hidden or destroyed.
        record->sdl = nullptr;
        auto hold = S().holds.find(sdl);
        if (hold != S().holds.end()) {
            hold->second.destroyed = true;
            held = true;
        }
    }
    // A renderer still holding the SDL window may present into it or have
    // its GL context current on it: taking the native window away under it
    // is an error on X. It disappears now and goes with the last hold.
    if (held)
        SDL_HideWindow(sdl);
    else
        SDL_DestroyWindow(sdl);
    // On the video thread this also frees SDL windows whose last hold went earlier.
    FreeReleasedWindows();
    return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) ? TRUE : FALSE; }

BOOL ShowWindow(HWND window, int command)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Runs on the owner thread and returns whether the window was visible before. Hiding clears
    // the foreground if it was this window. Minimizing leaves the visible flag alone, and every
    // other command shows the window and makes it the foreground.
    return static_cast<BOOL>(RunOnOwner(record, [record, window, command]() -> LRESULT {
        bool wasVisible = record->visible;
        switch (command) {
        case SW_HIDE:
            SDL_HideWindow(record->sdl);
            record->visible = false;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                if (S().foreground == window)
                    S().foreground = nullptr;
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            SDL_MinimizeWindow(record->sdl);
            break;
        default:
            SDL_ShowWindow(record->sdl);
            if (command == SW_SHOWMAXIMIZED)
                SDL_MaximizeWindow(record->sdl);
            else if (command == SW_RESTORE)
                SDL_RestoreWindow(record->sdl);
            record->visible = true;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                S().foreground = window;  // showing activates
            }
            break;
        }
        return wasVisible ? TRUE : FALSE;
    }));
}

// Only checks the handle; nothing is painted.
BOOL UpdateWindow(HWND window)
{
    if (!Find(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Only WM_CLOSE has an effect, destroying the window; on a thread other than the owner that
// destroy fails and nothing else happens.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

// ---------------------------------------------------------------- messages

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    // Waits for a message and removes it. Returns FALSE for WM_QUIT and -1 for a null MSG or an
    // unknown filter window.
    int result = Pump(message, window, filterMin, filterMax, true, true);
    if (result < 0)
        return -1;
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    // Never waits. Pump's -1 becomes FALSE, the same as an empty queue.
    return Pump(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) == 1 ? TRUE : FALSE;
}

// Produces no character messages; it only reports TRUE for the four key messages.
BOOL TranslateMessage(const MSG* message)
{
    if (!message)
        return FALSE;
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

// Runs the proc on the calling thread, whichever thread owns the window. Thread messages, with a
// null hwnd, are not dispatched and give 0.
LRESULT DispatchMessageA(const MSG* message)
{
    if (!message || !message->hwnd)
        return 0;
    auto record = Find(message->hwnd);
    if (!record || !record->proc)
        return 0;
    return record->proc(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window posts to the calling thread's own queue.
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!PostLocked(window, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the owner thread the proc runs directly; from any other thread the caller waits for the
    // owner's pump and gets 0 if the window is destroyed first.
    if (record->owner == GetCurrentThreadId())
        return record->proc ? record->proc(window, message, wParam, lParam) : 0;
    auto item = std::make_shared<SentItem>();
    item->hwnd = window;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    return SendAcross(record->owner, item);
}

// Sets a flag rather than queueing a message: a second call only replaces the code, and the pump
// reports WM_QUIT after the posted messages.
void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    auto queue = QueueLocked(GetCurrentThreadId(), true);
    queue->quit = true;
    queue->quitCode = exitCode;
    WakeLocked(*queue);
}

// Only two kinds are reported: posted messages or a pending quit, and pending sends. The same bits
// go into both halves; for example a posted message with QS_POSTMESSAGE (0x8) in flags gives
// 0x00080008.
DWORD GetQueueStatus(UINT flags)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    auto queue = QueueLocked(GetCurrentThreadId(), true);
    DWORD kinds = 0;
    if (!queue->posted.empty() || queue->quit)
        kinds |= QS_POSTMESSAGE;
    if (!queue->sent.empty())
        kinds |= QS_SENDMESSAGE;
    kinds &= flags;
    return (kinds << 16) | kinds;
}

// ---------------------------------------------------------------- window geometry and styles

LONG GetWindowLongA(HWND window, int index)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The lock matters because SetWindowLongA writes these fields under it on the owner thread.
    std::lock_guard<std::mutex> lock(S().mutex);
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(record->style);
    case GWL_EXSTYLE: return static_cast<LONG>(record->exStyle);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Only the style and extended style indexes are kept.
    if (index != GWL_STYLE && index != GWL_EXSTYLE) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Cleared so a caller can tell a previous value of 0 from a failure by GetLastError.
    SetLastError(ERROR_SUCCESS);
    return static_cast<LONG>(RunOnOwner(record, [record, index, value]() -> LRESULT {
        DWORD previous;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            // The field chosen by index is replaced, and its old value is what the call returns.
            DWORD& field = index == GWL_STYLE ? record->style : record->exStyle;
            previous = field;
            field = static_cast<DWORD>(value);
        }
        if (index == GWL_STYLE)
            ApplyStyle(*record);
        return static_cast<LONG>(previous);
    }));
}

// Leaves the rectangle as it is, since this layer counts no borders: GetWindowInfo reports equal
// window and client rectangles.
BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Runs on the owner thread; the z-order argument is ignored and sizes below 1 become 1. The
    // stored rect follows the arguments: {10,10,110,60} with SWP_NOSIZE and x 50, y 20 becomes
    // {50,20,150,70}.
    return static_cast<BOOL>(RunOnOwner(record, [record, window, x, y, width, height, flags]() -> LRESULT {
        int w = std::max(width, 1);
        int h = std::max(height, 1);
        if (!(flags & SWP_NOMOVE))
            SDL_SetWindowPosition(record->sdl, x, y);
        if (!(flags & SWP_NOSIZE))
            SDL_SetWindowSize(record->sdl, w, h);
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            RECT& r = record->rect;
            LONG currentWidth = r.right - r.left;
            LONG currentHeight = r.bottom - r.top;
            if (!(flags & SWP_NOMOVE)) {
                r.left = x;
                r.top = y;
            }
            r.right = r.left + ((flags & SWP_NOSIZE) ? currentWidth : w);
            r.bottom = r.top + ((flags & SWP_NOSIZE) ? currentHeight : h);
        }
        // Showing activates the window unless SWP_NOACTIVATE is given.
        if (flags & SWP_SHOWWINDOW) {
            SDL_ShowWindow(record->sdl);
            record->visible = true;
            if (!(flags & SWP_NOACTIVATE)) {
                std::lock_guard<std::mutex> lock(S().mutex);
                S().foreground = window;
            }
        } else if (flags & SWP_HIDEWINDOW) {
            SDL_HideWindow(record->sdl);
            record->visible = false;
        }
        return TRUE;
    }));
}

BOOL GetWindowInfo(HWND window, WINDOWINFO* info)
{
    auto record = Find(window);
    if (!record || !info) {
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    info->cbSize = sizeof(WINDOWINFO);
    info->rcWindow = record->rect;
    info->rcClient = record->rect;
    info->dwStyle = record->style;
    info->dwExStyle = record->exStyle;
    // 1 marks the window as the current foreground window.
    info->dwWindowStatus = S().foreground == window ? 1u : 0u;
    info->cxWindowBorders = 0;
    info->cyWindowBorders = 0;
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    auto record = Find(window);
    if (!record || !rect) {
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    *rect = {0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    auto record = Find(window);
    if (!record || !rect) {
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    *rect = record->rect;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    auto record = Find(window);
    if (!record || !point) {
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    // With no borders counted, the client origin is the window's top-left corner.
    point->x += record->rect.left;
    point->y += record->rect.top;
    return TRUE;
}

// ---------------------------------------------------------------- focus, monitors and cursor

HWND GetForegroundWindow()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // Null when no window is in the foreground or that window no longer exists.
    return FindLocked(S().foreground) ? S().foreground : nullptr;
}

BOOL SetForegroundWindow(HWND window)
{
    auto record = Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The raise runs on the owner thread, and the window becomes the foreground at once, whatever
    // SDL does with the raise.
    return static_cast<BOOL>(RunOnOwner(record, [record, window]() -> LRESULT {
        SDL_RaiseWindow(record->sdl);
        std::lock_guard<std::mutex> lock(S().mutex);
        S().foreground = window;
        return TRUE;
    }));
}

// SetFakeMonitors' list wins when set. Otherwise SDL's displays are listed; if video has not
// started, EnsureVideo starts it and makes the caller the video thread. Each monitor is clipped,
// and one clipped to nothing is skipped: {0,0,1920,1080} clipped by {1000,500,3000,2000} gives
// {1000,500,1920,1080}.
BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC callback, LPARAM data)
{
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<RECT> monitors;
    bool fake;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        fake = S().fakeMonitors;
        if (fake)
            monitors = S().fakeMonitorRects;
    }
    if (!fake) {
        // Display bounds are read-only data of the video system, so any thread
        // may list them once video runs.
        if (EnsureVideo() || SDL_WasInit(SDL_INIT_VIDEO) != 0) {
            int count = SDL_GetNumVideoDisplays();
            for (int i = 0; i < count; ++i) {
                SDL_Rect bounds;
                if (SDL_GetDisplayBounds(i, &bounds) == 0)
                    monitors.push_back({bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
            }
        }
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT rect = monitors[i];
        if (clip) {
            rect.left = std::max(rect.left, clip->left);
            rect.top = std::max(rect.top, clip->top);
            rect.right = std::min(rect.right, clip->right);
            rect.bottom = std::min(rect.bottom, clip->bottom);
            if (rect.left >= rect.right || rect.top >= rect.bottom)
                continue;
        }
        // Handles are the index plus 1, so none is null. A callback returning FALSE stops the
        // listing, and the call still returns TRUE.
        HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(i + 1));
        if (!callback(monitor, nullptr, &rect, data))
            break;
    }
    return TRUE;
}

// Counted as on Windows: from 0, two hides give -2 and one show then gives -1, still hidden. The
// SDL change is made on the video thread; before video starts only the counter moves.
int ShowCursor(BOOL show)
{
    int count;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().cursorCount += show ? 1 : -1;
        count = S().cursorCount;
    }
    RunOnVideoThread([count]() -> LRESULT {
        SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
        return 0;
    });
    return count;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    *point = S().cursor;
    return TRUE;
}

// The stored cursor changes at once. The warp runs on the video thread: into the oldest visible
// window containing the point, in its client coordinates, or globally when none does. The warp's
// point is marked so its motion makes no raw input.
BOOL SetCursorPos(int x, int y)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().cursor = {x, y};
    }
    RunOnVideoThread([x, y]() -> LRESULT {
        SDL_Window* inside = nullptr;
        int clientX = 0, clientY = 0;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            for (auto& entry : S().windows) {
                const WindowRecord& w = *entry.second;
                if (w.visible && x >= w.rect.left && x < w.rect.right && y >= w.rect.top && y < w.rect.bottom) {
                    inside = w.sdl;
                    clientX = x - w.rect.left;
                    clientY = y - w.rect.top;
                    break;
                }
            }
            S().suppressRawAt = true;
            S().suppressPoint = {x, y};
        }
        if (inside)
            SDL_WarpMouseInWindow(inside, clientX, clientY);
        else
            SDL_WarpMouseGlobal(x, y);
        return 0;
    });
    return TRUE;
}

// ---------------------------------------------------------------- SDL window holds and fake monitors

namespace win32 {

void InstallCloseSignalHandlers() { InstallCloseSignals(); }

SDL_Window* GetSDLWindow(HWND window)
{
    auto record = Find(window);
    return record ? record->sdl : nullptr;
}

// A live window gains a hold and true; each such true needs one ReleaseSDLWindow. An SDL window
// with no hold entry gives true without a hold, a destroyed window still waiting on holds gives
// false, and null gives false.
bool HoldSDLWindow(SDL_Window* sdl)
{
    if (!sdl)
        return false;
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto& entry : S().windows) {
        if (entry.second->sdl == sdl) {
            S().holds[sdl].count++;
            return true;
        }
    }
    // Destroyed windows take no new holds; SDL windows this layer never made
    // need none.
    auto hold = S().holds.find(sdl);
    return hold == S().holds.end() || !hold->second.destroyed;
}

// The last release of a destroyed window's SDL window frees it: here when on the video thread,
// otherwise it is queued and the video thread is woken to free it in its next pump. Null or an SDL
// window with no holds is ignored.
void ReleaseSDLWindow(SDL_Window* sdl)
{
    bool freeNow = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        auto hold = S().holds.find(sdl);
        if (!sdl || hold == S().holds.end())
            return;
        if (--hold->second.count > 0)
            return;
        bool destroyed = hold->second.destroyed;
        S().holds.erase(hold);
        if (!destroyed)
            return;
        if (S().videoUp && S().videoThread == GetCurrentThreadId()) {
            freeNow = true;
        } else {
            S().releasedWindows.push_back(sdl);
            auto queue = QueueLocked(S().videoThread, false);
            if (queue)
                WakeLocked(*queue);
        }
    }
    if (freeNow)
        SDL_DestroyWindow(sdl);
}

void SetFakeMonitors(const RECT* rects, int count)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // Any count of zero or more turns the fake list on, so 0 gives no monitors at all; a negative
    // count returns to SDL's displays. Null rects with a positive count give an empty list.
    S().fakeMonitors = count >= 0;
    S().fakeMonitorRects.clear();
    for (int i = 0; i < count && rects; ++i)
        S().fakeMonitorRects.push_back(rects[i]);
}

}  // namespace win32

// ---------------------------------------------------------------- the end of video

namespace {

// Keeps a loaded library loaded for the rest of the process.
int PinLibrary(struct dl_phdr_info* info, size_t, void*)
{
    // RTLD_NOLOAD loads nothing new, only returning a handle to an object already loaded;
    // RTLD_NODELETE keeps it mapped through later dlclose calls, such as those SDL makes when it
    // shuts down. The main program has an empty name and is skipped. Returning 0 continues the
    // walk.
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

namespace win32 {

// Works on the video thread, or on any thread before video starts, and refuses while any renderer
// hold remains. The caller's own windows go through DestroyWindow, so their procs see WM_DESTROY.
// Records of other threads are dropped without messages, and the video state is reset so a later
// CreateWindowExA can start video again.
bool ShutdownVideo()
{
    const DWORD self = GetCurrentThreadId();
    std::vector<HWND> own;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (S().videoUp && S().videoThread != self) {
            OutputDebugStringA("win32::ShutdownVideo(ERROR) Not the video thread; video keeps running.\n");
            return false;
        }
        if (!S().holds.empty()) {
            char text[160];
            snprintf(text, sizeof(text),
                     "win32::ShutdownVideo(ERROR) %zu window(s) still held by a renderer; video keeps running.\n",
                     S().holds.size());
            OutputDebugStringA(text);
            return false;
        }
        for (auto& entry : S().windows)
            if (entry.second->owner == self)
                own.push_back(ToHandle(entry.first));
    }
    for (HWND window : own)
        DestroyWindow(window);
    FreeReleasedWindows();
    bool started;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // Windows of threads that never destroyed them go with SDL's video.
        for (auto& entry : S().windows) {
            auto cls = S().classes.find(entry.second->className);
            if (cls != S().classes.end())
                cls->second.windows--;
        }
        S().windows.clear();
        // SDL windows still queued for freeing go with SDL_Quit below.
        S().releasedWindows.clear();
        S().foreground = nullptr;
        started = S().videoUp;
        S().videoUp = false;
        S().videoThread = 0;
        S().wakePending = false;
    }
    // What SDL and the GL driver loaded stays loaded: the libraries' own
    // allocations stay reachable from their data, as they would without
    // the shutdown, instead of turning into leaks of an unloaded module.
    dl_iterate_phdr(PinLibrary, nullptr);
    if (started)
        SDL_GL_UnloadLibrary();  // EnsureVideo's load
    // Returns true even when video never started, after the class counts and window map have been
    // cleared.
    SDL_Quit();
    return true;
}

}  // namespace win32
