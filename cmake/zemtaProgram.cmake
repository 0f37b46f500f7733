# zemta_add_program(NAME SOURCE...): a CGI program on zemta, built the way
# the web servers run it: the executable "NAME.exe" (the servers run *.exe
# below /cgi-bin/), linked statically with the C library, SQLite and ICU, so
# that a process maps nothing at start, and without the functions and data
# nothing calls. It links zemta::cmsappcgi and everything that needs; more
# libraries come with target_link_libraries(NAME PRIVATE ...).
#
# Builds with sanitizers (ZEMTA_SANITIZE or ZEMTA_FUZZ set) can't link
# statically: their programs take the shared libraries.
#
# Included by zemta's own build and by zemtaConfig.cmake.
function(zemta_add_program name)
  if(NOT ARGN)
    message(FATAL_ERROR "zemta_add_program(${name}): no source files")
  endif()
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".exe")
  target_link_libraries(${name} PRIVATE zemta::cmsappcgi)
  if(NOT ZEMTA_SANITIZE AND NOT ZEMTA_FUZZ)
    # Each function and object in a section of its own, and the linker drops
    # what nothing uses: the code a request runs lies on fewer pages, so a
    # new process takes fewer page faults.
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    # Its debug information stays, compressed: never loaded, and a static
    # program carries that of everything it links.
    target_link_options(${name} PRIVATE -static -Wl,--gc-sections -Wl,--compress-debug-sections=zlib)
    set_target_properties(${name} PROPERTIES ZEMTA_STATIC_SQLITE ON ZEMTA_STATIC_ICU ON)
  endif()
endfunction()
