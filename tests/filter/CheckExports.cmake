# SPDX-License-Identifier: MIT
# Compares the dynamic symbols a library defines with a version script's
# global names. Usage: cmake -DLIBRARY=<lib> -DMAP=<exports.map> -P CheckExports.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][TDBRVW] [A-Za-z_][A-Za-z0-9_@.]*" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t][TDBRVW] ([^@]*).*" "\\1" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

file(READ ${MAP} map)
string(REPLACE ";" " " map "${map}")
string(REGEX MATCH "global:(.*)local:" global "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()
message(STATUS "exports match: ${exported}")
