# zemta::sqlite3, zemta::icu and zemta::sodium: SQLite, ICU (the common
# library and its data) and libsodium as zemta's libraries link them;
# zemta::fcgi: libfcgi (Debian's libfcgi-dev), always its static archive,
# for the FastCGI mode of every program (cmsappcgi/cmsappmain.h). A program gets their shared
# libraries, or their static archives when its target sets the property
# ZEMTA_STATIC_SQLITE or ZEMTA_STATIC_ICU (zemta_add_program sets both): a
# static CGI program maps no shared library when it starts, and takes from
# the archives only what it calls.
#
# Included by zemta's own build and by zemtaConfig.cmake, once SQLite3, ICU
# (uc, data) and Threads have been found.
if(TARGET zemta::sqlite3)
  return()
endif()

find_library(ZEMTA_SQLITE_STATIC libsqlite3.a)
find_library(ZEMTA_FCGI_STATIC libfcgi.a)
find_path(ZEMTA_FCGI_INCLUDE fcgiapp.h)
if(NOT ZEMTA_FCGI_STATIC OR NOT ZEMTA_FCGI_INCLUDE)
  message(FATAL_ERROR "libfcgi.a and fcgiapp.h not found: install libfcgi-dev (scripts/install-deps.sh)")
endif()
add_library(zemta::fcgi INTERFACE IMPORTED)
target_link_libraries(zemta::fcgi INTERFACE ${ZEMTA_FCGI_STATIC})
target_include_directories(zemta::fcgi INTERFACE ${ZEMTA_FCGI_INCLUDE})
find_library(ZEMTA_ICUUC_STATIC libicuuc.a)
find_library(ZEMTA_ICUDATA_STATIC libicudata.a)

if(ZEMTA_SQLITE_STATIC)
  set(_zemta_static ${ZEMTA_SQLITE_STATIC} m ${CMAKE_DL_LIBS} Threads::Threads)
else()
  set(_zemta_static SQLite::SQLite3)
endif()
add_library(zemta::sqlite3 INTERFACE IMPORTED)
target_link_libraries(zemta::sqlite3 INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:ZEMTA_STATIC_SQLITE>>,${_zemta_static},SQLite::SQLite3>")

# Static programs take only the ICU data zemta's code reads (zemta::icudata:
# the converter alias table, cmake/ZemtaIcuData.cmake) instead of the whole
# 30 MB of libicudata.a. Built here in zemta's own tree; imported from
# zemtaTargets.cmake in an installed package.
if(ZEMTA_ICUUC_STATIC AND ZEMTA_ICUDATA_STATIC AND NOT TARGET zemta::icudata AND PROJECT_NAME STREQUAL "zemta")
  include(${CMAKE_CURRENT_LIST_DIR}/ZemtaIcuData.cmake)
  zemta_icu_data(zemta_icudata ${ZEMTA_ICUDATA_STATIC} ITEMS cnvalias.icu)
  add_library(zemta::icudata ALIAS zemta_icudata)
endif()
if(ZEMTA_ICUUC_STATIC AND TARGET zemta::icudata)
  set(_zemta_static ${ZEMTA_ICUUC_STATIC} zemta::icudata ${CMAKE_DL_LIBS} Threads::Threads)
elseif(ZEMTA_ICUUC_STATIC AND ZEMTA_ICUDATA_STATIC)
  set(_zemta_static ${ZEMTA_ICUUC_STATIC} ${ZEMTA_ICUDATA_STATIC} ${CMAKE_DL_LIBS} Threads::Threads)
else()
  set(_zemta_static ICU::uc ICU::data)
endif()
add_library(zemta::icu INTERFACE IMPORTED)
target_link_libraries(zemta::icu INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:ZEMTA_STATIC_ICU>>,${_zemta_static},ICU::uc;ICU::data>")
unset(_zemta_static)

# libsodium (hashes, comparisons in constant time, Argon2id): always its
# static archive where Debian's libsodium-dev has one, so that neither the
# programs nor zemtaadmin need the library on the machine they run on.
find_library(ZEMTA_SODIUM_STATIC libsodium.a)
find_library(ZEMTA_SODIUM_SHARED sodium)
add_library(zemta::sodium INTERFACE IMPORTED)
if(ZEMTA_SODIUM_STATIC)
  target_link_libraries(zemta::sodium INTERFACE ${ZEMTA_SODIUM_STATIC} Threads::Threads)
elseif(ZEMTA_SODIUM_SHARED)
  target_link_libraries(zemta::sodium INTERFACE ${ZEMTA_SODIUM_SHARED})
else()
  message(FATAL_ERROR "libsodium not found (Debian: libsodium-dev; scripts/install-deps.sh installs it)")
endif()
