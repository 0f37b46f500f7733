# Build step of zemta_icu_data (cmake/ZemtaIcuData.cmake), run with cmake -P:
# FULL (libicudata.a), ITEMS (comma-separated), MAJOR, AR, OBJCOPY, ICUPKG,
# GENCCODE, WORK (a scratch directory, removed at the end) and OUTPUT (the C
# source to write).
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "icudata: ${ARGN} failed (${rc}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/items)
run(${AR} x ${FULL})
file(GLOB members RELATIVE ${WORK} ${WORK}/*.o)
# icudt72l_dat.o: the package's name ends in its platform type (l, b or e).
if(NOT members MATCHES "^icudt${MAJOR}([lbe])_dat\\.o$")
  message(FATAL_ERROR "icudata: ${FULL} holds ${members}, not the one object icudt${MAJOR}?_dat.o")
endif()
set(type ${CMAKE_MATCH_1})
# icupkg wants the file named as the package its items are prefixed with.
set(full icudt${MAJOR}${type}.dat)
run(${OBJCOPY} -O binary --only-section=.rodata ${members} ${full})
string(REPLACE "," "\n" list "${ITEMS}")
file(WRITE ${WORK}/items.txt "${list}\n")
run(${ICUPKG} -x items.txt -d items ${full})
# The table of contents names the items as ICU looks them up
# ("icudt72l/cnvalias.icu"); genccode names the symbol after the file.
run(${ICUPKG} -t${type} --toc_prefix icudt${MAJOR}${type} -s items -a items.txt new icudt${MAJOR}.dat)
run(${GENCCODE} -q -d ${WORK} icudt${MAJOR}.dat)
file(RENAME ${WORK}/icudt${MAJOR}_dat.c ${OUTPUT})
file(REMOVE_RECURSE ${WORK})
