// COM object creation: the classes the host implements, made by their class id, and the wide
// strings their interfaces take.
#pragma once

#include <functional>

#include "host/Win32Types.h"

// UTF-16 text, as COM interfaces take names.
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using REFCLSID = const CLSID&;

// The interface every object hands out.
extern const IID IID_IUnknown;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// Makes an object of the class and hands out `iid` of it. Only in-process classes without an outer
// object exist here.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Tests: makes CoCreateInstance of the class call `create` instead of the host's own class; an
// empty function puts the host's class back.
using HostComCreateFunction = std::function<HRESULT(REFIID iid, void** object)>;
void HostOverrideComClass(REFCLSID clsid, HostComCreateFunction create);
