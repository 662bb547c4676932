# Installs the build tree into a scratch prefix and checks that the program and
# its manual page land where users look for them, as the files built, and that
# the installed program runs.
#   cmake -DBUILD_DIR= -DMANUAL= -DBANNER= -DPROGRAM= -DBINDIR= -DMANDIR= -P this
# (MANUAL: the manual page as built; BANNER: the program's name and version.)
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(pair "${PROGRAM}|${BINDIR}/quorvale"
             "${MANUAL}|${MANDIR}/man1/quorvale.1")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 built)
  list(GET pair 1 installed)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${built}" "${prefix}/${installed}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${installed} is missing or differs from ${built}")
  endif()
endforeach()

# With nothing on standard input the program reads an empty command line and
# an empty file, and ends at once.
execute_process(
  COMMAND "${prefix}/${BINDIR}/quorvale"
  INPUT_FILE /dev/null OUTPUT_QUIET
  ERROR_VARIABLE ended RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT ended STREQUAL "${BANNER}: PROGRAM ENDED\n")
  message(FATAL_ERROR "installed program does not run: ${status} ${ended}")
endif()
file(REMOVE_RECURSE "${prefix}")
