# Writes the Debian package's own files into OUT_DIR: the manual page and the
# changelog compressed as Debian wants them (gzip -9, no name or time stamp
# inside), and the copyright file in Debian's machine-readable form, made from
# LICENSE.
#   cmake -DSOURCE_DIR= -DMANUAL= -DOUT_DIR= -DGZIP= -P this
# (MANUAL: the manual page as built.)
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(pair "${MANUAL}|quorvale.1.gz"
             "${SOURCE_DIR}/cmake/debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 in)
  list(GET pair 1 out)
  execute_process(
    COMMAND "${GZIP}" -9 -n -c "${in}"
    OUTPUT_FILE "${OUT_DIR}/${out}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${in}: ${status}")
  endif()
endforeach()

# The licence's copyright line and permission text, the latter indented one
# space with "." for its empty lines, as the copyright format asks.
file(READ "${SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)\n")
  message(FATAL_ERROR "LICENSE has no copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence")
endif()
string(SUBSTRING "${license}" ${start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n" "\n " terms " ${terms}")
string(REPLACE "\n \n" "\n .\n" terms "${terms}")
file(WRITE "${OUT_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvale

Files: *
Copyright: ${holder}
License: Expat
${terms}
")
