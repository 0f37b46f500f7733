# zemta_add_program(NAME SOURCE...): a CGI program on zemta, built the way
# the web servers run it: the executable "NAME.exe" (the servers run *.exe
# below /cgi-bin/), linked statically with the C library, SQLite and ICU, so
# that a process maps nothing at start, and without the functions and data
# nothing calls. It links zemta::cmsappcgi and everything that needs; more
# libraries come with target_link_libraries(NAME PRIVATE ...).
#
# Linked by ld.lld when it is installed (Debian: lld), the code and data one
# request runs come first in their sections, in the order of
# zemta-startup.order (beside this file; tools/startup_order.py writes it):
# a new process then touches a few contiguous pages of its image instead of
# pages spread over all of it, and takes fewer page faults. Without lld the
# program links as before, only with more faults at start.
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
set(ZEMTA_STARTUP_ORDER ${CMAKE_CURRENT_LIST_DIR}/zemta-startup.order)
find_program(ZEMTA_LLD NAMES ld.lld)
if(NOT ZEMTA_LLD)
  message(STATUS "zemta: ld.lld not found (Debian: lld); programs link without the start-up order")
endif()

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
    if(ZEMTA_LLD AND EXISTS ${ZEMTA_STARTUP_ORDER})
      # -z separate-code as GNU ld does by default: no page of the image is
      # both executable and data. The list names symbols of every program;
      # those a program lacks are no error.
      target_link_options(${name} PRIVATE -fuse-ld=lld -Wl,-z,separate-code
        -Wl,--symbol-ordering-file=${ZEMTA_STARTUP_ORDER} -Wl,--no-warn-symbol-ordering)
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZEMTA_STARTUP_ORDER})
    endif()
  endif()
endfunction()
