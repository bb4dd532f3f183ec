/*
 * Creates COM objects by class id without consulting a registry. CoCreateInstance tries the
 * replacements registered through HostOverrideComClass first, then the built-in multimedia stream;
 * both functions share one table under a mutex.
 */
#include "host/Com.h"

#include <mutex>
#include <vector>

#include "host/MultiMediaStream.h"

const IID IID_IUnknown = HostInterfaceId(0x0F00);

namespace {

struct COverride {
    CLSID clsid;
    HostComCreateFunction create;
};

std::mutex gOverridesLock;
std::vector<COverride>& Overrides() {
    // Never deleted, so the table stays usable while other static objects are destroyed.
    static auto* overrides = new std::vector<COverride>();
    return *overrides;
}

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // Copied out so that it runs after the lock is released; a create function may then call back
    // in without a deadlock.
    HostComCreateFunction create;
    {
        std::lock_guard<std::mutex> guard(gOverridesLock);
        for (const COverride& entry : Overrides())
            if (entry.clsid == clsid)
                create = entry.create;
    }
    if (create)
        return create(iid, object);
    if (clsid == CLSID_AMMultiMediaStream)
        return HostCreateMultiMediaStream(iid, object);
    return REGDB_E_CLASSNOTREG;
}

void HostOverrideComClass(REFCLSID clsid, HostComCreateFunction create) {
    std::lock_guard<std::mutex> guard(gOverridesLock);
    std::vector<COverride>& overrides = Overrides();
    // Keeps at most one entry per class; an empty `create' just removes it.
    std::erase_if(overrides, [&](const COverride& entry) { return entry.clsid == clsid; });
    if (create)
        overrides.push_back({clsid, std::move(create)});
}
