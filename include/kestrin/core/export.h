// What the public headers declare is the C++ API of the shared library
// libkestrin.so.  The library's sources are compiled with hidden visibility,
// so each public header of the library's layers wraps its declarations in
// KESTRIN_PUBLIC_BEGIN ... KESTRIN_PUBLIC_END, which give them default
// visibility; the rest (internal/, the writers) stays inside the library.
#pragma once

#define KESTRIN_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define KESTRIN_PUBLIC_END _Pragma("GCC visibility pop")
