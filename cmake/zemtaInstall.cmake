# Install rules and the Debian packages. Installed under <prefix>:
#
#   lib/libzemta_*.a                   the framework's libraries (ZEMTA_LIBRARIES)
#                                      and the ICU data of static programs
#                                      (libzemta_icudata.a)
#   include/zemta/<folder>/*.h         their headers: #include "cmsappcgi/cmsappcgi.h"
#   lib/cmake/zemta/                   find_package(zemta): zemta::<library>,
#                                      zemta_add_program(), and the start-up
#                                      order its programs are linked in
#                                      (zemta-startup.order)
#   lib/pkgconfig/zemta.pc             pkg-config --static --cflags --libs zemta
#   bin/zemtaadmin                     the administrator's command
#   libexec/zemta/*.exe                the programs: zemtajsxml.exe, zemtamemo.exe,
#                                      zemtalogin.exe
#   share/zemta/lay-out.sh             lays out an installation (with
#                                      installed-paths, which tells it where
#                                      the programs and the command are)
#   share/zemta/sample/                the sample installation's files: the
#                                      configuration, definition, language
#                                      and page template files
#   share/zemta/schema/*.sql           the database files' SQL (zemtaadmin
#                                      create-db carries it built in)
#   share/doc/zemta/                   README.md, CHANGELOG.md
#
# Two components, which cpack makes two Debian packages of: "runtime" (zemta:
# the command, the programs, lay-out.sh and its files) and "dev" (zemta-dev:
# libraries, headers, CMake and pkg-config files).
include(CMakePackageConfigHelpers)

set(ZEMTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zemta)

# --- Libraries and headers (dev) ---
install(TARGETS ${ZEMTA_LIBRARIES} EXPORT zemtaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The ICU data static programs carry (zemta::icudata, libzemta_icudata.a).
set(ZEMTA_PC_ICUDATA)
if(TARGET zemta_icudata)
  set_target_properties(zemta_icudata PROPERTIES EXPORT_NAME icudata)
  install(TARGETS zemta_icudata EXPORT zemtaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  set(ZEMTA_PC_ICUDATA "-lzemta_icudata ")
endif()
# Every header of the libraries' folders but their internals shared between
# a folder's sources (*_impl.h) and the tests' helpers.
foreach(folder cmsbase tmcom cmsdb cmsapp cmsappcgi)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "(_impl|testutil)\\.h$")
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zemta/${folder} COMPONENT dev)
endforeach()

install(EXPORT zemtaTargets NAMESPACE zemta:: DESTINATION ${ZEMTA_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zemtaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zemtaConfig.cmake INSTALL_DESTINATION ${ZEMTA_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zemtaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zemtaConfig.cmake
  ${PROJECT_BINARY_DIR}/zemtaConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/zemtaDependencies.cmake
  ${PROJECT_SOURCE_DIR}/cmake/zemtaProgram.cmake
  ${ZEMTA_STARTUP_ORDER}
  DESTINATION ${ZEMTA_CMAKE_DIR} COMPONENT dev)

# zemta.pc finds its prefix from its own place, so the same file serves an
# installation under any prefix (and the Debian package's /usr).
file(RELATIVE_PATH ZEMTA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(ZEMTA_PC_LIBS)
foreach(lib ${ZEMTA_LIBRARIES})
  string(APPEND ZEMTA_PC_LIBS " -lzemta_${lib}")
endforeach()
string(STRIP "${ZEMTA_PC_LIBS}" ZEMTA_PC_LIBS)
# A static link (--static) keeps the debug information of everything it
# links compressed and, with ld.lld, takes the start-up order, as
# zemta_add_program does.
set(ZEMTA_PC_ORDER "-Wl,--compress-debug-sections=zlib ")
if(ZEMTA_LLD)
  string(APPEND ZEMTA_PC_ORDER "-fuse-ld=lld -Wl,-z,separate-code -Wl,--symbol-ordering-file=\${libdir}/cmake/zemta/zemta-startup.order -Wl,--no-warn-symbol-ordering ")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zemta.pc.in ${PROJECT_BINARY_DIR}/zemta.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zemta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- The command, the programs and the files to lay them out (runtime) ---
set(ZEMTA_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/zemta)
set(ZEMTA_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zemta)
install(TARGETS zemtaadmin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS zemtajsxml zemtamemo zemtalogin RUNTIME DESTINATION ${ZEMTA_PROGRAM_DIR} COMPONENT runtime)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/lay-out.sh DESTINATION ${ZEMTA_SHARE_DIR} COMPONENT runtime)
file(RELATIVE_PATH zemta_to_bin /prefix/${ZEMTA_SHARE_DIR} /prefix/${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH zemta_to_programs /prefix/${ZEMTA_SHARE_DIR} /prefix/${ZEMTA_PROGRAM_DIR})
file(WRITE ${PROJECT_BINARY_DIR}/installed-paths "bindir=${zemta_to_bin}\nprogramdir=${zemta_to_programs}\n")
install(FILES ${PROJECT_BINARY_DIR}/installed-paths DESTINATION ${ZEMTA_SHARE_DIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/ DESTINATION ${ZEMTA_SHARE_DIR}/sample COMPONENT runtime)
file(GLOB schema CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmsdb/schema/*.sql)
install(FILES ${schema} DESTINATION ${ZEMTA_SHARE_DIR}/schema COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# --- Debian packages: cpack -G DEB in the build directory ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zemta)
set(CPACK_PACKAGE_VENDOR "zemta")
set(CPACK_PACKAGE_CONTACT "zemta maintainers <maintainers@zemta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI framework and programs of a group web-mail product")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zemta)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION web)
# Each package's description follows the summary line.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "The CGI programs zemtajsxml.exe, zemtamemo.exe and zemtalogin.exe (static:
SQLite, ICU and libsodium are built in), the administrator's command zemtaadmin, and the sample
installation that /usr/share/zemta/lay-out.sh lays out for lighttpd or
Apache httpd.")
# The programs are static; zemtaadmin takes the C and C++ libraries from the
# system, which dpkg-shlibdeps names.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME zemta-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Development files: the static libraries, their headers, the CMake package
(find_package(zemta), zemta_add_program) and the pkg-config file zemta.pc
for CGI programs on the framework.")
# Programs built on the static libraries link SQLite, ICU, libsodium and
# libfcgi themselves; the runtime package brings zemtaadmin and lay-out.sh to
# run them.
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# lld: the static programs are linked by ld.lld in the start-up order.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libsqlite3-dev, libicu-dev, libsodium-dev, libfcgi-dev, lld")
include(CPack)

# The package proven by a program built against it: installed into a
# temporary prefix by the tests; CI also tries the Debian packages
# (scripts/package-test.sh --deb). The installed libraries must link into a
# static program, which a sanitizer build's can't.
if(ZEMTA_TESTS AND NOT ZEMTA_SANITIZE AND NOT ZEMTA_FUZZ)
  add_test(NAME package_test COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/package-test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(package_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
