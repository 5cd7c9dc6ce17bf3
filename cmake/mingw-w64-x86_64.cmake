# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, so std::thread and std::mutex work). Programs link statically: one
# exe, no DLLs beside it. Test programs and build-time tools run through
# wine (see wineRun.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kt_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kt_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kt_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kt_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kt_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wineRun.sh)
endif()
