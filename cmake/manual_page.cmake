# Writes the manual page OUT from its template IN, with the program's version
# VERSION in place of each @VERSION@. (configure_file would also empty every
# GEDCOM pointer such as @R1@, which looks like a variable to it.)
#   cmake -DIN= -DOUT= -DVERSION= -P this
cmake_minimum_required(VERSION 3.20)  # @VERSION@ below is text, not a variable
file(READ "${IN}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUT}" "${page}")
