/*
 * Message boxes go to an installed responder, or else to stderr with a fixed answer chosen from
 * the box's button set; a lock guards the responder slot.
 */
#include "host/MessageBox.h"

#include <cstdio>
#include <mutex>

#include "host/GdiCodePage.h"

namespace {

std::mutex gLock;

HostMessageBoxResponder& Responder() {
    static HostMessageBoxResponder responder;
    return responder;
}

} // namespace

int HostDefaultMessageBoxAnswer(UINT type) {
    // The low four bits select the buttons: 0x24, a Yes/No box with a question icon, gives 4 and
    // so IDYES.
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        // Nobody can put a disc in: retrying would ask again forever.
        return IDCANCEL;
    default:
        return IDOK;
    }
}

HostMessageBoxResponder HostSetMessageBoxResponder(HostMessageBoxResponder responder) {
    std::lock_guard<std::mutex> lock(gLock);
    HostMessageBoxResponder old = std::move(Responder());
    Responder() = std::move(responder);
    return old;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    HostMessageBoxResponder responder;
    {
        // Copied under the lock and called after its release, so a responder can itself install
        // another without deadlock.
        std::lock_guard<std::mutex> lock(gLock);
        responder = Responder();
    }
    std::string t = text ? text : "";
    std::string c = caption ? caption : "Error";
    if (responder)
        return responder(owner, t, c, type);
    std::fprintf(stderr, "[%s] %s\n", HostWindows1252ToUtf8(c).c_str(), HostWindows1252ToUtf8(t).c_str());
    return HostDefaultMessageBoxAnswer(type);
}
