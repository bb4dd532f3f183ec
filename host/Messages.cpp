/*
 * Keeps the queue behind the Win32 message calls. Posting appends a stamped message under the
 * queue's lock. Peeking and getting both pump backend events first, then search through one shared
 * routine, which looks at posted messages, the quit flag and painting in turn. Getting repeats
 * that until something matches or the backend has nothing more to wait for.
 */
#include "host/Messages.h"

#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "host/Cursor.h"
#include "host/DisplayBackend.h"
#include "host/Time.h"
#include "host/Window.h"

namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

struct CQueue {
    std::mutex lock;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    std::map<std::string, UINT> registered;
};

// Never destroyed: windows destroyed by static destructors at exit still post their last messages.
CQueue& Queue() {
    static auto* queue = new CQueue();
    return *queue;
}

bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The time and cursor position are those of this call: for a posted message the moment of
    // posting, for quit and paint messages the moment of retrieval.
    MSG m{window, message, wParam, lParam, GetTickCount(), {0, 0}};
    GetCursorPos(&m.pt);
    return m;
}

// Posted messages first, then the quit message, then painting.
bool Take(MSG* out, HWND window, UINT first, UINT last, bool remove) {
    CQueue& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            // With a window filter, messages posted to no window are skipped too, and skipped
            // messages keep their place in the queue.
            if (window && it->hwnd != window)
                continue;
            if (!InRange(it->message, first, last))
                continue;
            *out = *it;
            if (remove)
                q.posted.erase(it);
            return true;
        }
        // The range filter applies to the quit message but the window filter does not. A peek
        // without removal leaves the flag set.
        if (q.quit && InRange(WM_QUIT, first, last)) {
            *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
            if (remove)
                q.quit = false;
            return true;
        }
    }
    // The queue lock is already released here, so the window code is not called while holding it.
    if (InRange(WM_PAINT, first, last)) {
        if (HWND paint = HostWindowNeedingPaint(window)) {
            *out = Make(paint, WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

} // namespace

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    if (!message)
        return FALSE;
    HostPumpEvents();
    return Take(message, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last) {
    if (!message)
        return -1;
    for (;;) {
        HostPumpEvents();
        if (Take(message, window, first, last, true))
            return message->message == WM_QUIT ? 0 : TRUE;
        // Each successful wait leads back to the pump, because an event becomes a message only
        // there.
        if (!HostDisplay().WaitEvents())
            return -1;
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !message->hwnd)
        return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !IsWindow(window))
        return FALSE;
    MSG m = Make(window, message, wParam, lParam);
    CQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.posted.push_back(m);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    CQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Quit is a flag, not a queue entry: a second call before retrieval replaces the exit code and
    // still yields one WM_QUIT.
    q.quit = true;
    q.quitCode = exitCode;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name)
        return 0;
    std::string key = name;
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, which would be
    // undefined.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    auto it = q.registered.find(key);
    if (it != q.registered.end())
        return it->second;
    // Names are only removed all together, so the count gives the next free number: 0xC000 for the
    // first name, 0xC001 for the second, and 0 returned once 0x4000 names are taken.
    UINT id = kFirstRegisteredMessage + static_cast<UINT>(q.registered.size());
    if (id > kLastRegisteredMessage)
        return 0;
    q.registered[key] = id;
    return id;
}

void HostResetMessages() {
    CQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.posted.clear();
    q.quit = false;
    q.quitCode = 0;
    q.registered.clear();
}

int HostQueuedMessageCount() {
    CQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return static_cast<int>(q.posted.size());
}
