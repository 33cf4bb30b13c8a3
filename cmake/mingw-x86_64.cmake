# Cross build of the Windows program with Debian's mingw-w64: x86-64. The
# same sources as the 32-bit program; its tests run under a 64-bit Wine on
# machines that cannot execute 32-bit x86 code.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
