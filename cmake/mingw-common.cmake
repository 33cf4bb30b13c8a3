# Shared by the mingw-w64 toolchain files; FV_MINGW_TRIPLE names the target.
# The POSIX thread model, whose C++ runtime has std::mutex (GoogleTest needs
# it); its thread library is linked in like the rest.
set(CMAKE_C_COMPILER ${FV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++, GCC and thread runtimes are linked in, so the executables import
# only system DLLs (KERNEL32, USER32, GDI32, SHELL32 and msvcrt; fvsetup.exe
# also OLEACC and OLEAUT32 for screen readers).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
