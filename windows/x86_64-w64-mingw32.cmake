# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (mingw-w64 packages).
# The -posix compilers use the POSIX thread model, whose libstdc++ has
# std::mutex and std::thread; the default win32-thread ones do not.
#
#   cmake -S . -B build/windows/brindlo -DCMAKE_TOOLCHAIN_FILE=windows/x86_64-w64-mingw32.cmake \
#         -DCMAKE_PREFIX_PATH=/path/to/sdl2-for-windows -DBRINDLO_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRINDLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRINDLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRINDLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRINDLO_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW sysroot and from the
# prefixes given in CMAKE_PREFIX_PATH (SDL2 built for Windows lives outside
# the sysroot); programs (windres, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${BRINDLO_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) are linked in, so that
# a program needs no DLL beyond the system's and the ones it names itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
