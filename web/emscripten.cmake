# web_program(TARGET SHELL PAGE SOURCES SOURCE...): SOURCE... built with
# Emscripten as the page builds the program, into TARGET's index.html,
# index.js and index.wasm, in the page PAGE (an HTML file with
# Emscripten's {{{ SCRIPT }}}).
# web_program(TARGET MODULE NAME SOURCES SOURCE...): the same, built as a
# module, TARGET.js and TARGET.wasm, for a page with several programs on
# it: its loader defines the function NAME, which starts one instance of
# the program, given its canvas (NAME({canvas: ..., locateFile: ...})).
# Every web build of a program here is made by it: the page (web/), the
# orders' modules (web/), the benchmark's bare pages (bench/web/).
#
# Emscripten's GLUT, GL and GLU come by flag, not as packages.  Debian's
# emscripten cannot find its HTML minifier, so the page is left as written.
# EXIT_RUNTIME lets exit end the program.  The program's calls that the web
# changes go to web/wraps.cpp.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/wrap_program_calls.cmake)

option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(WEB_ASSERTIONS
  "Build with Emscripten's own run-time and WebGL checks (slower, larger)" OFF)

set(web_wraps ${CMAKE_CURRENT_LIST_DIR}/wraps.cpp)

function(web_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHELL;MODULE" "SOURCES")
  add_executable(${target} ${arg_SOURCES} ${web_wraps})
  target_compile_options(${target} PRIVATE -O2 -Wall -Wextra -Wpedantic
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
  target_link_options(${target} PRIVATE -O2 -sLEGACY_GL_EMULATION
    -sEXIT_RUNTIME=1)
  if(arg_MODULE)
    set_target_properties(${target} PROPERTIES SUFFIX .js)
    # The modules of a page start one after another, and each would ask
    # WebGL for every extension it has, which the program uses none of
    # (the legacy GL emulation's own are asked for all the same): in
    # Chromium a round trip to its GPU process each, about 40 a program.
    # And each would fill and upload the emulation's index buffer for
    # quads, sized for its largest draw (2 MiB by default): the program's
    # draws are a few vertices, 64 KiB is room enough.
    target_link_options(${target} PRIVATE -sMODULARIZE=1
      -sEXPORT_NAME=${arg_MODULE} -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
      -sGL_MAX_TEMP_BUFFER_SIZE=65536)
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME index SUFFIX .html)
    target_link_options(${target} PRIVATE
      "SHELL:--shell-file ${arg_SHELL}" -sMINIFY_HTML=0)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_SHELL})
  endif()
  if(WEB_ASSERTIONS)
    target_link_options(${target} PRIVATE -sASSERTIONS=1 -sGL_ASSERTIONS=1)
  endif()
  wrap_program_calls(${target} exit glutMainLoop glBegin glEnd glColor3f
    glVertex2f glVertex3f glutReshapeFunc)
  target_link_libraries(${target} PRIVATE glut GL GLU)
endfunction()
