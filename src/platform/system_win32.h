// <windows.h> as the Windows halves of the platform layer include it:
// without its rarely used parts, without its min and max macros, and with
// the C library's own file functions (_wfopen and friends) as they are.
#pragma once

#ifndef _CRT_SECURE_NO_WARNINGS
#define _CRT_SECURE_NO_WARNINGS
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
