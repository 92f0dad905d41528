# Run at install time: writes SHA256SUMS beside the installed programs, in the form
# that "sha256sum -c" reads, so whoever copies the folder can check it.
set(folder "${CMAKE_INSTALL_PREFIX}")
set(listing "")
foreach(program VorlixSetup.exe drovlet.exe)
  file(SHA256 "${folder}/${program}" digest)
  string(APPEND listing "${digest}  ${program}\n")
endforeach()
file(WRITE "${folder}/SHA256SUMS" "${listing}")
message(STATUS "Written: ${folder}/SHA256SUMS")
