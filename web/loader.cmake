# One loader for several modules of the program:
#
#   cmake -DDIR=DIR -DMODULES=a,b,... -P web/loader.cmake
#
# Each module's loader, DIR/a.js, is Emscripten's, the same for every
# module of one program but for the name of its wasm, DIR/a.wasm, which a
# page gives it instead (locateFile).  This checks that they are the same
# so, and writes one of them as DIR/transformations.js.
cmake_minimum_required(VERSION 3.20)

string(REPLACE "," ";" MODULES "${MODULES}")
list(GET MODULES 0 first)
file(READ ${DIR}/${first}.js loader)
string(REPLACE "${first}.wasm" "" shared "${loader}")
foreach(module IN LISTS MODULES)
  file(READ ${DIR}/${module}.js other)
  string(REPLACE "${module}.wasm" "" other "${other}")
  if(NOT other STREQUAL shared)
    message(FATAL_ERROR "loader.cmake: ${module}.js differs from ${first}.js "
                        "by more than its wasm's name: one loader cannot "
                        "start both")
  endif()
endforeach()
file(WRITE ${DIR}/transformations.js "${loader}")
