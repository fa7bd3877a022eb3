# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread needs). Programs are linked statically so that each .exe runs alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kav_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kav_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kav_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kav_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kav_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The header-only libraries come from the host, without the host's include folder.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "CLI11 for the Windows build")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "nlohmann_json for the Windows build")

# Tests run under Wine when it is there.
find_program(KAV_WINE wine)
if(KAV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAV_WINE})
endif()
