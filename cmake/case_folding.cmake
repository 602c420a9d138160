# Writes the simple case folding of Unicode (the entries of status C and S of
# CaseFolding.txt: one character to one character) as C++ initialisers
# {code point, folded code point}, in the file's order (by code point).
#
#   cmake -DSOURCE=/usr/share/unicode/CaseFolding.txt -DOUTPUT=case_folding.inc -P case_folding.cmake
file(STRINGS "${SOURCE}" lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
file(STRINGS "${SOURCE}" version LIMIT_COUNT 1)
set(body "// Generated from ${version} by cmake/case_folding.cmake.\n")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  string(APPEND body "{0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 1000)
  message(FATAL_ERROR "${SOURCE}: only ${count} simple case foldings")
endif()
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
