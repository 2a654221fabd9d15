# Part of the install step (cmake --install, cpack): installs the lesson pages
# with their batch commands rewritten for the installed layout. In the source
# a page runs `build/hhcalc --batch --settings lessons/X.hxl ...` from the
# repository's root; installed, it names the installed program and the
# installed settings file, so that it runs as printed from any folder (the
# figures go to the current folder, not to the lessons folder).
# Set by the caller: HH_LESSONS_SOURCE (the source lessons folder),
# HH_LESSONS_STAGE (a scratch folder in the build tree), HH_LESSONS_DESTINATION
# and HH_BINDIR (relative to the install prefix, or absolute).
foreach(var HH_LESSONS_DESTINATION HH_BINDIR)
  if(IS_ABSOLUTE "${${var}}")
    set(${var}_FULL "${${var}}")
  else()
    set(${var}_FULL "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
# On the usual search path the program is called by its name.
if(HH_BINDIR_FULL STREQUAL "/usr/bin" OR HH_BINDIR_FULL STREQUAL "/usr/local/bin")
  set(program hhcalc)
else()
  set(program "${HH_BINDIR_FULL}/hhcalc")
endif()

file(REMOVE_RECURSE "${HH_LESSONS_STAGE}")
file(MAKE_DIRECTORY "${HH_LESSONS_STAGE}")
file(GLOB pages "${HH_LESSONS_SOURCE}/*.md")
set(staged)
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  string(REPLACE "build/hhcalc --batch --settings lessons/"
    "${program} --batch --settings ${HH_LESSONS_DESTINATION_FULL}/" text "${text}")
  get_filename_component(name "${page}" NAME)
  file(WRITE "${HH_LESSONS_STAGE}/${name}" "${text}")
  list(APPEND staged "${HH_LESSONS_STAGE}/${name}")
endforeach()
# file(INSTALL) adds DESTDIR and records the pages in the install manifest.
file(INSTALL DESTINATION "${HH_LESSONS_DESTINATION_FULL}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES ${staged})
