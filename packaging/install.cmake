# Installation of hhcalc (cmake --install) and its Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(HH_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS hhcalc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${HH_PACKAGING_DIR}/hhcalc.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${HH_PACKAGING_DIR}/hhcalc.svg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${HH_PACKAGING_DIR}/hhcalc.png
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps)

# The man page goes in gzipped, as Debian expects. It is compressed when the
# project is configured (and again whenever the page changes), so an install
# never depends on a build step having run.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HH_PACKAGING_DIR}/hhcalc.1)
find_program(HH_GZIP gzip)
set(hh_man_page ${HH_PACKAGING_DIR}/hhcalc.1)
if(HH_GZIP)
  set(hh_man_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/hhcalc.1.gz)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  # -n leaves name and time out of the header, so the file is the same at every build.
  execute_process(COMMAND ${HH_GZIP} -9 -n -c ${hh_man_page}
    OUTPUT_FILE ${hh_man_gz} RESULT_VARIABLE hh_gzip_status)
  if(hh_gzip_status EQUAL 0)
    set(hh_man_page ${hh_man_gz})
  else()
    message(WARNING "gzip failed on ${hh_man_page} (${hh_gzip_status}); the man page is installed uncompressed")
  endif()
endif()
install(FILES ${hh_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The lessons: settings files and figures as they are; the pages with their
# commands written for the installed program and settings files.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/lessons)
  set(hh_lessons_dir ${CMAKE_INSTALL_DATAROOTDIR}/hhcalc/lessons)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/lessons/
    DESTINATION ${hh_lessons_dir} PATTERN "*.md" EXCLUDE)
  install(CODE "
    set(HH_LESSONS_SOURCE \"${CMAKE_CURRENT_SOURCE_DIR}/lessons\")
    set(HH_LESSONS_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/packaging/lessons\")
    set(HH_LESSONS_DESTINATION \"${hh_lessons_dir}\")
    set(HH_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    include(\"${HH_PACKAGING_DIR}/install-lessons.cmake\")")
endif()

# The licence, in Debian's machine-readable copyright format.
install(FILES ${HH_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hhcalc)
set(CPACK_PACKAGE_VENDOR "hhcalc developers")
set(CPACK_PACKAGE_CONTACT "hhcalc developers")
if(DEFINED PROJECT_VERSION_PATCH AND NOT PROJECT_VERSION_PATCH STREQUAL "")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of the excitable nerve membrane for teaching physiology")
# Lines of the long description stay within 80 columns in the package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "hhcalc integrates the Hodgkin and Huxley equations of a space-clamped"
  "membrane patch and draws the membrane potential, the sodium and potassium"
  "conductances, the ionic current and the gate variables as they grow."
  "Membrane constants, voltage steps, current pulses and voltage-clamp"
  "intervals are set in dialogs, and a channel animation shows the gates."
  "A batch mode runs a calculation without a display and writes the samples"
  "as a table, for exercises and scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "hhcalc developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the executable needs decide the dependencies
# (dpkg-shlibdeps, from dpkg-dev); without that tool, the Qt 6 and TOML
# runtimes of Debian 12 are named explicitly.
find_program(HH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(HH_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: the .deb names its Qt 6 dependencies explicitly")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libtomlplusplus3, libstdc++6 (>= 12), libc6 (>= 2.34), libgcc-s1")
endif()
include(CPack)
