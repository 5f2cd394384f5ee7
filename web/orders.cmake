# The six orders of the triangle's three calls, made from main.cpp as it is:
#
#   cmake -DSOURCE=main.cpp -DREADME=README.md -DORDERS=tools/orders.hpp
#         -DOUT=DIR -P web/orders.cmake
#
# The three calls are the lines the README shows for the triangle, each
# with its letter (`glScalef(0.5f, 0.5f, 0.5f);  // S: halve`); the orders
# are the six-order figure's, by name (tools/orders.hpp: "TSR", "TRS", ...).
# The three must stand in main.cpp on lines one after another, as the
# README writes them, and only once.  For each order V this writes
# DIR/main-V.cpp, main.cpp with those three lines in order V, and
# DIR/V.txt, the three lines in that order.  Where main.cpp's lines are not
# as written, it stops, naming them.
cmake_minimum_required(VERSION 3.21)

# figure_orders(VAR ORDERS): the six orders, as the figure names them in
# ORDERS (tools/orders.hpp), into VAR.
function(figure_orders var header_file)
  file(READ ${header_file} header)
  string(REGEX MATCH "names\\[\\] = {([^}]*)}" _ "${header}")
  string(REGEX MATCHALL "[TSR][TSR][TSR]" names "${CMAKE_MATCH_1}")
  list(LENGTH names count)
  if(NOT count EQUAL 6)
    message(FATAL_ERROR "orders.cmake: ${header_file} names ${count} orders, not six")
  endif()
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# Included (web/CMakeLists.txt), it gives figure_orders only.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

foreach(input SOURCE README ORDERS OUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "orders.cmake: -D${input}=... is missing")
  endif()
endforeach()

# The README's lines: "glName(...);   // L: words".
file(STRINGS ${README} shown REGEX "^gl(Translatef|Scalef|Rotatef)\\(.*\\); *// [TSR]:")
set(letters "")
foreach(line IN LISTS shown)
  string(REGEX MATCH "^(gl[A-Za-z]+\\([^)]*\\);) *// ([TSR]):" _ "${line}")
  set(letter ${CMAKE_MATCH_2})
  if(DEFINED call_${letter})
    message(FATAL_ERROR "orders.cmake: ${README} shows the call ${letter} twice")
  endif()
  set(call_${letter} "${CMAKE_MATCH_1}")
  string(APPEND letters ${letter})
endforeach()
foreach(letter T S R)
  if(NOT DEFINED call_${letter})
    message(FATAL_ERROR "orders.cmake: ${README} shows no line marked "
                        "\"// ${letter}:\" among the triangle's three calls")
  endif()
endforeach()

figure_orders(orders ${ORDERS})
# The three lines in main.cpp, one after another as the README writes
# them, and there only once: the block they make, and what is round it.
file(READ ${SOURCE} program)
set(pattern "")
set(lines "")
foreach(index RANGE 0 2)
  string(SUBSTRING ${letters} ${index} 1 letter)
  string(REGEX REPLACE "([][()*.+?^$\\])" "\\\\\\1" escaped_${letter}
    "${call_${letter}}")
  string(APPEND pattern "[ ]*${escaped_${letter}}\n")
  string(APPEND lines "\n  ${call_${letter}}")
endforeach()
string(REGEX MATCH "\n(${pattern})" _ "${program}")
set(block "${CMAKE_MATCH_1}")
if(block STREQUAL "")
  message(FATAL_ERROR "orders.cmake: ${SOURCE} does not have the triangle's "
    "three calls as the README writes them, on lines one after another:"
    "${lines}")
endif()
string(FIND "${program}" "${block}" first)
string(LENGTH "${block}" length)
math(EXPR end "${first} + ${length}")
string(SUBSTRING "${program}" 0 ${first} before)
string(SUBSTRING "${program}" ${end} -1 after)
string(FIND "${after}" "${block}" again)
if(NOT again EQUAL -1)
  message(FATAL_ERROR "orders.cmake: ${SOURCE} has the triangle's three "
    "calls more than once:${lines}")
endif()
foreach(letter T S R)
  string(REGEX MATCH "[ ]*${escaped_${letter}}\n" line_${letter} "${block}")
endforeach()

file(MAKE_DIRECTORY ${OUT})
foreach(order IN LISTS orders)
  set(block "")
  set(shown "")
  foreach(index 0 1 2)
    string(SUBSTRING ${order} ${index} 1 letter)
    string(APPEND block "${line_${letter}}")
    string(APPEND shown "${call_${letter}}\n")
  endforeach()
  set(variant "${before}${block}${after}")
  if(order STREQUAL letters AND NOT variant STREQUAL program)
    message(FATAL_ERROR "orders.cmake: ${order} does not give back ${SOURCE}")
  endif()
  file(WRITE ${OUT}/main-${order}.cpp "${variant}")
  file(WRITE ${OUT}/${order}.txt "${shown}")
endforeach()
