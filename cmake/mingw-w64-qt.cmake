# Cross-compiling for 64-bit Windows with Debian's mingw-w64 against the Qt DLLs: the compiler's own
# DLLs (libstdc++, libgcc, winpthread) are shipped beside Qt's, so that Qt and the program share one
# C++ runtime (exceptions and allocations cross the DLL boundary).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELUNAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELUNAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUNAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUNAR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELUNAR_MINGW_TRIPLE} ${VELUNAR_WINDOWS_QT} ${VELUNAR_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VELUNAR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELUNAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUNAR_WINE})
endif()
