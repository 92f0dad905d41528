# The Kelmorra support library for other tools: find_package(Kelmorra CONFIG REQUIRED), then
# target_link_libraries(tool PRIVATE Kelmorra::kel). The target brings the headers, the
# Windows libraries the archive needs, the Windows 7 definitions and the static runtime.
include("${CMAKE_CURRENT_LIST_DIR}/KelmorraTargets.cmake")
