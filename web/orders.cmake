# The program with the triangle's three calls in another order, for the
# lesson's panels: main.cpp as it is but for those three lines, written in
# the order given, and the three lines as written, for the panel to show.
#
#   cmake -DSOURCE=main.cpp -DORDER=RST -DOUT=DIR -P web/orders.cmake
#
# writes DIR/main.cpp and DIR/lines.txt.  ORDER names the calls as the
# product reads, the call written first first (T translate, S scale, R
# rotate).  The three lines must each be in SOURCE exactly once, as below,
# one after another (in any order); else nothing is written and the build
# stops, naming what it found.
cmake_minimum_required(VERSION 3.20...3.31)

set(T "glTranslatef(0.25f, 0.5f, 0.0f);")
set(S "glScalef(0.5f, 0.5f, 0.5f);")
set(R "glRotatef(xrot, 1.0f, 0.0f, 0.0f);")

foreach(name SOURCE ORDER OUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "orders.cmake: -D${name}=... is missing")
  endif()
endforeach()
string(LENGTH "${ORDER}" length)
set(letters "${ORDER}")
foreach(letter T S R)
  string(REPLACE "${letter}" "" letters "${letters}")
endforeach()
if(NOT length EQUAL 3 OR NOT letters STREQUAL "" OR NOT ORDER MATCHES "T"
   OR NOT ORDER MATCHES "S" OR NOT ORDER MATCHES "R")
  message(FATAL_ERROR "orders.cmake: ORDER is T, S and R once each, "
                      "not ${ORDER}")
endif()

# The source's lines, each with its line break.  A CMake list splits at
# ; and not inside [ ]: those are held as control characters meanwhile.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
macro(hide var)
  string(REPLACE ";" "${semicolon}" ${var} "${${var}}")
  string(REPLACE "[" "${open}" ${var} "${${var}}")
  string(REPLACE "]" "${close}" ${var} "${${var}}")
endmacro()
macro(show var)
  string(REPLACE "${semicolon}" ";" ${var} "${${var}}")
  string(REPLACE "${open}" "[" ${var} "${${var}}")
  string(REPLACE "${close}" "]" ${var} "${${var}}")
endmacro()
file(READ "${SOURCE}" text)
hide(text)
string(REGEX MATCHALL "[^\n]*\n|[^\n]+$" lines "${text}")

# The block: three lines in a row that are the three calls, in any order,
# indentation left out (the square's scale is the triangle's too, so a
# call alone may be there more than once).  Where each call is, for the
# message when the block is not there exactly once.
set(texts "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" stripped)
  list(APPEND texts "${stripped}")
endforeach()
list(LENGTH texts count)
set(blocks "")
set(wanted "")
foreach(letter T S R)
  set(call "${${letter}}")
  hide(call)
  list(APPEND wanted "${call}")
endforeach()
list(SORT wanted)
set(free 0) # the first line that no block found so far holds
foreach(index RANGE ${count})
  math(EXPR end "${index} + 2")
  if(end LESS count AND NOT index LESS free)
    math(EXPR second "${index} + 1")
    list(GET texts ${index} ${second} ${end} three)
    list(SORT three)
    if(three STREQUAL wanted)
      math(EXPR number "${index} + 1")
      list(APPEND blocks ${number})
      math(EXPR free "${index} + 3")
    endif()
  endif()
endforeach()
list(LENGTH blocks found)
if(NOT found EQUAL 1)
  set(where "")
  foreach(letter T S R)
    set(at "")
    set(number 0)
    set(call "${${letter}}")
    hide(call)
    foreach(text IN LISTS texts)
      math(EXPR number "${number} + 1")
      if(text STREQUAL call)
        list(APPEND at ${number})
      endif()
    endforeach()
    string(REPLACE ";" ", " at "${at}")
    if(at STREQUAL "")
      set(at "none")
    endif()
    string(APPEND where "\n  ${${letter}}  at line(s): ${at}")
  endforeach()
  message(FATAL_ERROR "${SOURCE}: the triangle's three calls are to be "
                      "there once, one after another (in any order), as "
                      "written here:\n  ${T}\n  ${S}\n  ${R}\nbut they are "
                      "there ${found} times.  Found, each alone:${where}")
endif()
set(first ${blocks})
math(EXPR last "${first} + 2")

# The block rewritten in the order asked for, each line indented as the
# first of the three was.
math(EXPR index "${first} - 1")
list(GET lines ${index} line)
string(REGEX MATCH "^[ \t]*" indent "${line}")
set(block "")
set(shown "")
foreach(position 0 1 2)
  string(SUBSTRING "${ORDER}" ${position} 1 letter)
  string(APPEND block "${indent}${${letter}}\n")
  string(APPEND shown "${${letter}}\n")
endforeach()

set(out "")
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(number EQUAL first)
    string(APPEND out "${block}")
  elseif(number GREATER first AND number LESS_EQUAL last)
    # the rest of the block, already written
  else()
    string(APPEND out "${line}")
  endif()
endforeach()
show(out)
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/main.cpp" "${out}")
file(WRITE "${OUT}/lines.txt" "${shown}")
