# Shared by the mingw-w64 toolchain files; FV_MINGW_TRIPLE names the target.
# FV_MINGW_THREADS picks the C++ runtime's thread model:
#   win32  (the program that ships) no thread library at all: the program has
#          one thread, and the POSIX model's library would import
#          GetTickCount64, which Windows XP lacks;
#   posix  (the default; the test builds) a C++ runtime with std::mutex, which
#          GoogleTest needs; its thread library is linked in like the rest.
if(NOT FV_MINGW_THREADS)
  set(FV_MINGW_THREADS posix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FV_MINGW_THREADS)
set(CMAKE_C_COMPILER ${FV_MINGW_TRIPLE}-gcc-${FV_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${FV_MINGW_TRIPLE}-g++-${FV_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${FV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++, GCC and thread runtimes are linked in, so the executables import
# only system DLLs (KERNEL32, USER32, GDI32, SHELL32 and msvcrt; fvsetup.exe
# also OLEAUT32 for screen readers, and loads OLEACC itself).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
