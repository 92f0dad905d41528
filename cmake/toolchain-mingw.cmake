# What the two MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR and
# KEL_TRIPLE first. The win32 thread model keeps libwinpthread out of the programs, so they
# import only Windows system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${KEL_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KEL_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER  ${KEL_TRIPLE}-windres)
set(CMAKE_OBJDUMP      ${KEL_TRIPLE}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${KEL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
