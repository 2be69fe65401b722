// Every COM entry point of the add-in keeps C++ exceptions on this side of the boundary: what it
// runs goes through Guarded, which logs an escaping exception and answers an HRESULT.
#pragma once
#include <windows.h>

#include <new>

#include "Log.h"

namespace addin {

template <class Fn>
HRESULT Guarded(const wchar_t* what, Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    BLOG(LOG_LEVEL_ERROR, L"%s: out of memory", what);
    return E_OUTOFMEMORY;
  } catch (...) {
    BLOG(LOG_LEVEL_ERROR, L"%s: unexpected failure", what);
    return E_UNEXPECTED;
  }
}

}  // namespace addin
