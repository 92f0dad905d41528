# The Kelmorra support library for other tools: find_package(Kelmorra CONFIG REQUIRED), then
# target_link_libraries(tool PRIVATE Kelmorra::kel). The target brings the headers, the
# Windows libraries the archive needs, the Windows 7 definitions and the static runtime.
# The package holds the library for i686 and for x86_64; a tool gets the one of its own
# toolchain (toolchain-i686-mingw.cmake or toolchain-x86_64-mingw.cmake beside this file).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_kel_arch x86_64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_kel_arch i686)
else()
  set(Kelmorra_FOUND FALSE)
  set(Kelmorra_NOT_FOUND_MESSAGE "Kelmorra: the tool's toolchain names no pointer size")
  return()
endif()
if(NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/${_kel_arch}/KelmorraTargets.cmake")
  set(Kelmorra_FOUND FALSE)
  set(Kelmorra_NOT_FOUND_MESSAGE "Kelmorra: this package holds no ${_kel_arch} library")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/${_kel_arch}/KelmorraTargets.cmake")
unset(_kel_arch)
