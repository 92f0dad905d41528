# Run at install time, once the programs are in place and before their checksums are
# written: gives each an Authenticode signature (SHA-256) with osslsigncode, in place.
# KEL_OSSLSIGNCODE, KEL_SIGN_CERTIFICATE, KEL_SIGN_KEY and KEL_SIGN_PASSWORD_FILE come from
# the build's cache.
set(folder "${CMAKE_INSTALL_PREFIX}")
set(passphrase "")
if(KEL_SIGN_PASSWORD_FILE)
  # Read by osslsigncode itself, so the passphrase is never on a command line or in a log.
  set(passphrase -readpass "${KEL_SIGN_PASSWORD_FILE}")
endif()
foreach(program VorlixSetup.exe drovlet.exe)
  set(target "${folder}/${program}")
  set(signed "${target}.signed")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND "${KEL_OSSLSIGNCODE}" sign -certs "${KEL_SIGN_CERTIFICATE}" -key "${KEL_SIGN_KEY}"
            ${passphrase} -h sha256 -in "${target}" -out "${signed}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "Signing ${target} failed:\n${output}")
  endif()
  file(RENAME "${signed}" "${target}")
  message(STATUS "Signed: ${target}")
endforeach()
