# wrap_program_calls(TARGET NAME...): how a build that links the program's
# own code changes some of its calls.  The linker sends each call of the
# functions NAME..., in the program's code and the target's alike, to
# __wrap_NAME, which the target defines; __real_NAME is the function
# itself.  The native tests and tools see the program's calls so; the web
# build changes a few of them (web/wraps.cpp).
function(wrap_program_calls target)
  list(TRANSFORM ARGN PREPEND "--wrap=" OUTPUT_VARIABLE wraps)
  list(JOIN wraps "," wraps)
  target_link_options(${target} PRIVATE "LINKER:${wraps}")
endfunction()
