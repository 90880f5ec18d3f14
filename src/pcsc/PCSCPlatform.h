#pragma once

// The one header that knows whose PC/SC declarations the binding is built on: Windows' own
// (winscard.dll) or pcsc-lite's (libpcsclite.so.1). Everything else in src/pcsc names only what
// this file settles, so the types (DWORD and LONG are 32 bits on Windows, a long on pcsc-lite)
// and the reader-state layout always match the library that is loaded.

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winscard.h>

// The binding calls the 8-bit ("A") forms by name; the headers' A/W macros would otherwise
// rename its own members after the UNICODE setting that Qt turns on.
#undef SCardConnect
#undef SCardGetStatusChange
#undef SCardListReaders
#undef SCardStatus

using TSCardReaderState = SCARD_READERSTATEA;
using TSCardConnectFn = decltype(&::SCardConnectA);
using TSCardGetStatusChangeFn = decltype(&::SCardGetStatusChangeA);
using TSCardListReadersFn = decltype(&::SCardListReadersA);

inline constexpr char DefaultPCSCLibrary[] = "winscard.dll";
// Appended to the names that Windows exports in 8-bit and wide forms.
inline constexpr char PCSCAnsiSuffix[] = "A";
// winscard.dll exports the protocol headers as data (what SCARD_PCI_T0 points at).
inline constexpr bool PCSCExportsPci = true;

#else

#include <winscard.h>
#include <wintypes.h>
#include <reader.h>

using TSCardReaderState = SCARD_READERSTATE;
using TSCardConnectFn = decltype(&::SCardConnect);
using TSCardGetStatusChangeFn = decltype(&::SCardGetStatusChange);
using TSCardListReadersFn = decltype(&::SCardListReaders);

inline constexpr char DefaultPCSCLibrary[] = "libpcsclite.so.1";
// pcsc-lite has one 8-bit form of each function, under the plain name.
inline constexpr char PCSCAnsiSuffix[] = "";
// pcsc-lite exports them too, but the program has always sent its own: keep it that way.
inline constexpr bool PCSCExportsPci = false;

#endif
