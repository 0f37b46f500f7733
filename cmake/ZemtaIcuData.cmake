# ICU's common data cut down to the items a program uses, as a static
# library that takes the place of libicudata.a.
#
#   zemta_icu_data(TARGET FULL_LIBRARY ITEMS item...)
#
# makes TARGET (built only when something links it) from FULL_LIBRARY (the
# system's libicudata.a) and the named data items ("cnvalias.icu", ...).
#
# Debian ships ICU's data only inside libicudata: the whole package (about
# 30 MB) is the one symbol icudt<major>_dat, and no .dat file that ICU's
# tools could read is installed. The static library's single object carries
# that package byte for byte as its .rodata section, the way genccode wrote
# it, so the build copies the section out with objcopy, keeps the named items
# with icupkg and writes the small package back as C source with genccode.
# The library defines the same symbol; ICU finds everything else missing, as
# it would with a package built without those items.
find_program(ZEMTA_ICUPKG icupkg PATHS /usr/sbin /usr/bin)
find_program(ZEMTA_GENCCODE genccode PATHS /usr/sbin /usr/bin)
find_program(ZEMTA_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
if(NOT ZEMTA_ICUPKG OR NOT ZEMTA_GENCCODE OR NOT ZEMTA_OBJCOPY)
  message(FATAL_ERROR "ICU's icupkg and genccode (Debian: icu-devtools) and objcopy (binutils) are needed")
endif()

function(zemta_icu_data target full)
  cmake_parse_arguments(ARG "" "" "ITEMS" ${ARGN})
  string(REGEX MATCH "^[0-9]+" major "${ICU_VERSION}")
  if(NOT major OR NOT ARG_ITEMS)
    message(FATAL_ERROR "zemta_icu_data: no ICU version (${ICU_VERSION}) or no items")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  string(REPLACE ";" "," items "${ARG_ITEMS}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/icudt${major}_dat.c)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DFULL=${full} -DITEMS=${items} -DMAJOR=${major}
            -DAR=${CMAKE_AR} -DOBJCOPY=${ZEMTA_OBJCOPY} -DICUPKG=${ZEMTA_ICUPKG} -DGENCCODE=${ZEMTA_GENCCODE}
            -DWORK=${work} -DOUTPUT=${source} -P ${PROJECT_SOURCE_DIR}/cmake/icudata.cmake
    DEPENDS ${full} ${PROJECT_SOURCE_DIR}/cmake/icudata.cmake
    COMMENT "Packaging ICU data: ${ARG_ITEMS}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PRIVATE ${ICU_INCLUDE_DIRS})
endfunction()
