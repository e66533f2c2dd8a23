# Windows x86-64 with Debian's mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix: posix
# threads). Programs built with it run under wine, through scripts/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARNEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARNEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARNEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARNEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUARNEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Strings and exceptions cross module boundaries, so every module uses the one C++ runtime in
# libstdc++-6.dll and libgcc_s_seh-1.dll rather than a static copy each. The compiler links the
# DLLs by default; the flag keeps libgcc shared also for C-only links.
set(CMAKE_EXE_LINKER_FLAGS_INIT -shared-libgcc)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -shared-libgcc)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -shared-libgcc)

# Tests and any program the build runs go through wine, with a wine prefix of the build's own.
get_filename_component(QUARNEL_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run
                       ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARNEL_WINE_RUN} --prefix ${CMAKE_BINARY_DIR}/wineprefix)
# Listing a test program's cases means starting it under wine: do that when the tests run, not
# as part of the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# What the project needs beyond the compilers: resource compiler, GoogleTest built from source,
# the C++ runtime DLLs beside the programs.
set(CMAKE_PROJECT_Quarnel_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-project.cmake)
