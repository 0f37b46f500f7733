# The API reference (target "docs"): Doxygen over the public headers, the
# same ones the install rules place under include/zemta. With ZEMTA_DOCS on,
# it is part of the build, and an undocumented public class or function, or
# a documentation error, fails it (WARN_AS_ERROR). The HTML goes to
# <build>/docs/html, and with the install rules to share/doc/zemta/html.
# On by default for zemta's own build when doxygen is installed (the test
# command's install step installs it).
find_program(ZEMTA_DOXYGEN doxygen)
if(ZEMTA_TOP_LEVEL AND ZEMTA_DOXYGEN)
  set(ZEMTA_DOCS_DEFAULT ON)
else()
  set(ZEMTA_DOCS_DEFAULT OFF)
endif()
option(ZEMTA_DOCS "Build the API reference with Doxygen (Debian: doxygen) as part of the build" ${ZEMTA_DOCS_DEFAULT})
set(ZEMTA_DOCS_FOLDERS "cmsbase;tmcom;cmsdb;cmsapp;cmsappcgi" CACHE STRING "Folders whose headers the reference documents")
if(NOT ZEMTA_DOXYGEN)
  if(ZEMTA_DOCS)
    message(FATAL_ERROR "ZEMTA_DOCS: doxygen not found (Debian: doxygen)")
  endif()
  return()
endif()
set(ZEMTA_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
set(ZEMTA_DOCS_INPUT)
set(docs_headers)
foreach(folder ${ZEMTA_DOCS_FOLDERS})
  string(APPEND ZEMTA_DOCS_INPUT " ${PROJECT_SOURCE_DIR}/${folder}")
  file(GLOB h CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(APPEND docs_headers ${h})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${ZEMTA_DOCS_OUTPUT}/Doxyfile @ONLY)
if(ZEMTA_DOCS)
  set(docs_all ALL)
else()
  set(docs_all)
endif()
add_custom_command(OUTPUT ${ZEMTA_DOCS_OUTPUT}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${ZEMTA_DOCS_OUTPUT}/html
  COMMAND ${ZEMTA_DOXYGEN} ${ZEMTA_DOCS_OUTPUT}/Doxyfile
  DEPENDS ${docs_headers} ${ZEMTA_DOCS_OUTPUT}/Doxyfile ${PROJECT_SOURCE_DIR}/docs/reference.md
  WORKING_DIRECTORY ${ZEMTA_DOCS_OUTPUT}
  COMMENT "API reference (Doxygen)")
add_custom_target(docs ${docs_all} DEPENDS ${ZEMTA_DOCS_OUTPUT}/html/index.html)
if(ZEMTA_DOCS AND ZEMTA_INSTALL)
  include(GNUInstallDirs)
  install(DIRECTORY ${ZEMTA_DOCS_OUTPUT}/html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zemta COMPONENT dev)
endif()
