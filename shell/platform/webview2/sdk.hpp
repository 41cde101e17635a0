// The WebView2 SDK's interfaces, as the backend includes them. The SDK's folder is
// a system include folder of the build (its header carries compiler pragmas of
// another compiler), and sdk_shim/ supplies the header name it expects. The
// interface IDs come from the SDK header itself; the SDK's static loader library
// is not used: the loader DLL is loaded at run time (loader.hpp).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the SDK header expects its types.
#include <WebView2.h>
#include <objidl.h>
