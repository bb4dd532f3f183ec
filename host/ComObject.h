// The reference counting and QueryInterface that every host object shares.
#pragma once

#include <atomic>
#include <initializer_list>

#include "host/Win32Types.h"

// A host object implementing `Interface`, created with one reference and freed by its last Release.
template <class Interface>
class CHostComObject : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~CHostComObject() override = default;

    // Hands this object out, with a new reference, when `iid` is one of `accepted`.
    HRESULT QueryAs(REFIID iid, void** object, std::initializer_list<IID> accepted) {
        if (!object)
            return E_POINTER;
        for (const IID& id : accepted) {
            if (iid == id) {
                AddRef();
                *object = static_cast<Interface*>(this);
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Sound buffers are released from the timer thread as well as the main thread.
    std::atomic<ULONG> m_refs{1};
};

// Releases an interface the caller holds and forgets it; null is left alone.
template <class T>
void HostReleaseInterface(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}
