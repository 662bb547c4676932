# Writes a text file that Windows users open in Notepad: IN, or with GROFF
# given the manual page IN formatted as plain ASCII text, copied to OUT with
# CRLF line ends and the program's version VERSION in place of @VERSION@.
#   cmake -DIN= -DOUT= -DVERSION= [-DGROFF=] -P this
cmake_minimum_required(VERSION 3.20)  # @VERSION@ below is text, not a variable
if(GROFF)
  # -P-c -P-b -P-u: no escape sequences and no overstriking, plain text only.
  execute_process(
    COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${IN}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not format ${IN}: ${status}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
