# Makes the lesson's folder, which any static host serves as it is:
#
#   cmake -DREADME=README.md -DDOCS=docs -DORDERS=DIR -DNAMES="TSR;..."
#         -DWEB=web -DCMARK=cmark-gfm -DOUT=FOLDER -P web/lesson.cmake
#
# FOLDER/index.html is web/lesson.html with the README's lesson in it, from
# its heading "Translate, then scale, then rotate" to the end of "Try it
# yourself", made HTML by cmark-gfm, and beside its picture of the six
# orders, a panel for each order in NAMES: its program (DIR/order-ORDER.wasm,
# started by the orders' one loader, DIR/transformations.js) and the three
# lines it was made with (DIR/ORDER.txt), as web/'s target orders makes them.  Every
# other file's name holds a hash of its content, so a page published again
# after a change never runs, or shows, what a browser kept from before.
cmake_minimum_required(VERSION 3.20...3.31)

# The README's lesson: these headings, at the second level, the first the
# start, the last the last section (up to the next heading of its level).
set(first_heading "Translate, then scale, then rotate")
set(last_heading "Try it yourself")
# The picture beside which the panels go.
set(orders_picture "orders.png")
# The size of a panel's canvas in CSS pixels, and where the program draws
# its first frame: the program's start at the top of the page.
set(panel_size 250)

if(NOT CMARK)
  message(FATAL_ERROR "The lesson's page is made with cmark-gfm, which is "
                      "not here (scripts/lesson installs it)")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# hashed(FILE BASE VAR): FILE copied into the folder as BASE-HASH.EXT, HASH
# the first 12 hex digits of its SHA-256, EXT its own; the name in VAR.
function(hashed file base var)
  file(SHA256 "${file}" sum)
  string(SUBSTRING "${sum}" 0 12 sum)
  get_filename_component(ext "${file}" LAST_EXT)
  set(new "${base}-${sum}${ext}")
  configure_file("${file}" "${OUT}/${new}" COPYONLY)
  set(${var} "${new}" PARENT_SCOPE)
endfunction()

# The lesson's lines of the README.
file(READ "${README}" readme)
string(FIND "${readme}" "\n## ${first_heading}\n" start)
if(start LESS 0)
  message(FATAL_ERROR "${README}: no heading \"## ${first_heading}\", where "
                      "the lesson's page starts")
endif()
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "\n## ${last_heading}\n" last)
if(last LESS 0)
  message(FATAL_ERROR "${README}: no heading \"## ${last_heading}\" after "
                      "\"## ${first_heading}\", the lesson page's last section")
endif()
math(EXPR after "${last} + 1")
string(SUBSTRING "${rest}" ${after} -1 tail)
string(FIND "${tail}" "\n## " next)
math(EXPR length "${last} + 1 + ${next}")
if(next LESS 0)
  set(length -1)
endif()
string(SUBSTRING "${rest}" 1 ${length} markdown)
set(section "${OUT}/.lesson.md")
file(WRITE "${section}" "${markdown}")
execute_process(COMMAND "${CMARK}" --extension table "${section}"
                OUTPUT_VARIABLE html RESULT_VARIABLE failed)
file(REMOVE "${section}")
if(failed)
  message(FATAL_ERROR "${CMARK} failed on the README's lesson: ${failed}")
endif()

# The pictures it names, under their new names.
string(REGEX MATCHALL "(src|href)=\"docs/[^\"]+\"" uses "${html}")
list(REMOVE_DUPLICATES uses)
foreach(use IN LISTS uses)
  string(REGEX REPLACE "^(src|href)=\"docs/([^\"]+)\"$" "\\2" picture "${use}")
  if(NOT EXISTS "${DOCS}/${picture}")
    message(FATAL_ERROR "${README}: the lesson shows docs/${picture}, which "
                        "is not there")
  endif()
  if(NOT DEFINED picture_${picture})
    get_filename_component(base "${picture}" NAME_WE)
    hashed("${DOCS}/${picture}" ${base} picture_${picture})
  endif()
  string(REPLACE "=\"docs/${picture}\"" "=\"${picture_${picture}}\"" html
                 "${html}")
endforeach()
foreach(picture ${orders_picture} start.png)
  if(NOT DEFINED picture_${picture})
    get_filename_component(base "${picture}" NAME_WE)
    hashed("${DOCS}/${picture}" ${base} picture_${picture})
  endif()
endforeach()

# The programs: the orders' one loader (made by web/loader.cmake), and
# each order's WebAssembly.
hashed("${ORDERS}/transformations.js" program loader_name)
set(panels "")
set(index 0)
foreach(order IN LISTS NAMES)
  string(TOLOWER "${order}" lower)
  hashed("${ORDERS}/order-${order}.wasm" ${lower} wasm_${order})

  # The panel: its program, its name as a product, its three lines, and
  # in its place where it cannot run, its part of the picture.
  string(REGEX REPLACE "(.)(.)(.)" "\\1 · \\2 · \\3" product "${order}")
  file(READ "${ORDERS}/${order}.txt" shown)
  string(STRIP "${shown}" shown)
  math(EXPR column "${index} % 3")
  math(EXPR row "${index} / 3")
  # orders.png: 3 x 2 panels of 300 x 300 pixels, each under a caption 30
  # high; shown at panel_size.
  math(EXPR x "-${column} * ${panel_size}")
  math(EXPR y "-(${row} * 330 + 30) * ${panel_size} / 300")
  math(EXPR w "900 * ${panel_size} / 300")
  math(EXPR h "660 * ${panel_size} / 300")
  string(APPEND panels
    "<figure class=\"panel\" id=\"order-${order}\">\n"
    "<canvas class=\"program\" id=\"canvas-${order}\" data-held "
    "data-program=\"${wasm_${order}}\" width=\"${panel_size}\" "
    "height=\"${panel_size}\"></canvas>\n"
    "<div class=\"picture\" role=\"img\" aria-label=\"The triangle at 60 "
    "degrees under ${product}\" style=\"background-image: "
    "url(${picture_${orders_picture}}); background-size: ${w}px ${h}px; "
    "background-position: ${x}px ${y}px\"></div>\n"
    "<figcaption>${product}</figcaption>\n"
    "<pre class=\"lines\"><code>${shown}</code></pre>\n"
    "<p class=\"status\" hidden></p>\n"
    "</figure>\n")
  math(EXPR index "${index} + 1")
endforeach()

# The panels beside the picture of the six orders.
set(picture_paragraph
    "<p><img src=\"${picture_${orders_picture}}\"")
string(FIND "${html}" "${picture_paragraph}" at)
if(at LESS 0)
  message(FATAL_ERROR "${README}: the lesson shows no docs/${orders_picture} "
                      "to put the six orders' programs beside")
endif()
string(SUBSTRING "${html}" ${at} -1 from)
string(FIND "${from}" "</p>\n" end)
math(EXPR end "${at} + ${end} + 5")
string(SUBSTRING "${html}" 0 ${end} before)
string(SUBSTRING "${html}" ${end} -1 behind)
set(html "${before}<div class=\"panels\">\n${panels}</div>\n${behind}")

# The page's script, then the page.
hashed("${WEB}/lesson.js" lesson script)
hashed("${WEB}/page.js" page page_script)
file(READ "${WEB}/lesson.html" page)
string(REPLACE "@LESSON@" "${html}" page "${page}")
string(REPLACE "@LOADER@" "${loader_name}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
string(REPLACE "@PAGE@" "${page_script}" page "${page}")
string(REPLACE "@PROGRAM@" "${wasm_TSR}" page "${page}")
string(REPLACE "@START@" "${picture_start.png}" page "${page}")
if(page MATCHES "@[A-Z]+@")
  message(FATAL_ERROR "${WEB}/lesson.html: ${CMAKE_MATCH_0} is not filled")
endif()
file(WRITE "${OUT}/index.html" "${page}")
