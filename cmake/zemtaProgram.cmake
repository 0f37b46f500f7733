# zemta_add_program(NAME SOURCE...): a CGI program on zemta, built the way
# the web servers run it: the executable "NAME.exe" (the servers run *.exe
# below /cgi-bin/), linked statically with the C library, SQLite and ICU, so
# that a process maps nothing at start, and without the functions and data
# nothing calls. It links zemta::cmsappcgi and everything that needs; more
# libraries come with target_link_libraries(NAME PRIVATE ...).
#
# zemta_add_program(NAME DYNAMIC SOURCE...): the same, but with the C and
# C++ libraries and whatever the program adds taken from the system's shared
# libraries (SQLite and ICU are still built in). For a program that needs a
# library Debian ships without a complete static form: the login program
# (libcurl needs Kerberos, which has no static archives).
#
# Builds with sanitizers (ZEMTA_SANITIZE or ZEMTA_FUZZ set) can't link
# statically: their programs take the shared libraries.
#
# Included by zemta's own build and by zemtaConfig.cmake.
function(zemta_add_program name)
  cmake_parse_arguments(ARG "DYNAMIC" "" "" ${ARGN})
  if(NOT ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zemta_add_program(${name}): no source files")
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES SUFFIX ".exe")
  target_link_libraries(${name} PRIVATE zemta::cmsappcgi)
  if(NOT ZEMTA_SANITIZE AND NOT ZEMTA_FUZZ)
    # Each function and object in a section of its own, and the linker drops
    # what nothing uses: the code a request runs lies on fewer pages, so a
    # new process takes fewer page faults.
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    # Its debug information stays, compressed: never loaded, and a static
    # program carries that of everything it links.
    target_link_options(${name} PRIVATE -Wl,--gc-sections -Wl,--compress-debug-sections=zlib)
    if(NOT ARG_DYNAMIC)
      target_link_options(${name} PRIVATE -static)
    endif()
    set_target_properties(${name} PROPERTIES ZEMTA_STATIC_SQLITE ON ZEMTA_STATIC_ICU ON)
  endif()
endfunction()
