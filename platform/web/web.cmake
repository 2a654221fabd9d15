# The browser edition, built with Emscripten: the page (build-web/site/) and
# the batch program for Node (build-web/hhcalc-batch.js).
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "HH_PLATFORM=web needs the Emscripten toolchain (emcmake cmake ...)")
endif()
set(HH_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(HH_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(HH_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(HH_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH "The program font")
set(HH_STB_DIR /usr/include/stb CACHE PATH "The stb headers (Debian libstb-dev)")
set(HH_TOML_DIR /usr/include/toml++ CACHE PATH "The toml++ headers (Debian libtomlplusplus-dev)")
set(HH_CLI11_DIR /usr/include/CLI CACHE PATH "The CLI11 headers (Debian libcli11-dev)")

# Two builds of the page: with threads (the calculation and export threads
# are pthreads sharing memory, which a browser gives a cross-origin isolated
# page only), and without (HH_WEB_THREADS=OFF: the same threads run in turn
# on the browser's thread, platform/web/green_threads.cpp), for any other
# host. C++ exceptions are Emscripten's JavaScript-based ones (its
# WebAssembly exceptions do not match catch clauses in this version).
option(HH_WEB_THREADS "Build the page with threads (shared memory)" ON)
set(HH_WEB_SIZE_LAYERS hh_words hh_experiments hh_platform hh_display hh_settings hh_shell
    CACHE STRING "The layers compiled for size (HH_WEB_SIZE_FLAG) in place of speed")
set(HH_WEB_SIZE_FLAG -Oz CACHE STRING "The optimisation of HH_WEB_SIZE_LAYERS")
set(HH_WEB_PAGE_LINK_FLAG -Oz CACHE STRING "The optimisation of the page's link")
if(HH_WEB_THREADS)
  add_compile_options(-pthread -fexceptions)
  add_link_options(-pthread -fexceptions)
else()
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
endif()

# Only the stb, toml++ and CLI11 headers are put on the include path, not the host's system headers.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include)
file(CREATE_LINK ${HH_STB_DIR} ${CMAKE_BINARY_DIR}/include/stb SYMBOLIC)
file(CREATE_LINK ${HH_TOML_DIR} ${CMAKE_BINARY_DIR}/include/toml++ SYMBOLIC)
file(CREATE_LINK ${HH_CLI11_DIR} ${CMAKE_BINARY_DIR}/include/CLI SYMBOLIC)

# toml++ header-only: the host's shared library is no use to WebAssembly.
function(hh_web_toml target)
  target_link_libraries(${target} PUBLIC hh_engine)
  target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/include)
  target_compile_definitions(${target} PRIVATE TOML_HEADER_ONLY=1)
endfunction()

# CLI11 is header-only too.
function(hh_web_cli11 target)
  target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/include)
endfunction()

function(hh_web_platform target)
  target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/include)
endfunction()

function(hh_web_programs page)
  set(site ${CMAKE_BINARY_DIR}/site)
  # The engine, where a run spends its time, at full speed; the layers above
  # it (dialogs, menus, files, drawing of the frame) for size.
  foreach(layer ${HH_WEB_SIZE_LAYERS})
    target_compile_options(${layer} PRIVATE ${HH_WEB_SIZE_FLAG})
  endforeach()
  # The page's link (binaryen's passes over the whole module, the script's
  # minifier) for size too; the engine's code comes to it optimised already.
  target_link_options(${page} PRIVATE ${HH_WEB_PAGE_LINK_FLAG})
  # Binaryen once more over the linked page, to its fixed point (a few
  # per cent smaller than the link's single round).
  find_program(HH_WASM_OPT wasm-opt)
  if(HH_WASM_OPT)
    set(features --enable-bulk-memory --enable-mutable-globals --enable-sign-ext)
    if(HH_WEB_THREADS)
      set(out ${page})
      list(APPEND features --enable-threads)
    else()
      set(out ${page}-single)
    endif()
    add_custom_command(TARGET ${page} POST_BUILD
      COMMAND ${HH_WASM_OPT} ${features} ${HH_WEB_PAGE_LINK_FLAG} --converge ${site}/${out}.wasm -o ${site}/${out}.wasm
      COMMENT "wasm-opt ${HH_WEB_PAGE_LINK_FLAG} --converge ${out}.wasm")
  endif()
  # printf of long double in its full precision (the exports' texts need it).
  # Memory grows as needed (a 4000 x 4000 figure takes a few hundred MB); an
  # allocation that fails all the same returns nothing (std::bad_alloc), which
  # the program reports, instead of ending the program.
  set(common -sINITIAL_MEMORY=64MB -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sABORTING_MALLOC=0
      -sPRINTF_LONG_DOUBLE=1 -sEXPORTED_FUNCTIONS=_main,_malloc,_free
      -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString,stringToUTF8,lengthBytesUTF8,allocateUTF8
      "SHELL:--pre-js ${CMAKE_BINARY_DIR}/edition.js" "SHELL:--pre-js ${HH_WEB_DIR}/ui.js"
      "SHELL:--pre-js ${HH_WEB_DIR}/page.js")
  if(NOT HH_WEB_THREADS)
    # The page alone, as hhcalc-single.js and .wasm (tools/web-build.sh puts
    # them beside the threaded page). Its threads are Asyncify fibers; the C
    # library's thread calls go to platform/web/green_threads.cpp.
    file(WRITE ${CMAKE_BINARY_DIR}/edition.js
         "var Module = typeof Module !== 'undefined' ? Module : {};\nModule.hhThreads = false;\n")
    set(wrapped pthread_create pthread_join pthread_detach pthread_self pthread_mutex_init pthread_mutex_lock
        pthread_mutex_trylock pthread_mutex_unlock pthread_cond_wait pthread_cond_timedwait pthread_cond_signal
        pthread_cond_broadcast nanosleep sched_yield)
    list(TRANSFORM wrapped PREPEND -Wl,--wrap=)
    set_target_properties(${page} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} OUTPUT_NAME hhcalc-single)
    target_link_options(${page} PRIVATE ${common} -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sASYNCIFY=1
                        -sASYNCIFY_STACK_SIZE=4194304 ${wrapped})
    set_property(TARGET ${page} APPEND PROPERTY LINK_DEPENDS ${HH_WEB_DIR}/ui.js ${HH_WEB_DIR}/page.js)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/edition.js
       "var Module = typeof Module !== 'undefined' ? Module : {};\nModule.hhThreads = true;\n")
  list(APPEND common -sUSE_PTHREADS=1)
  # The page: the program's main thread is a pthread, so that dialogs and
  # message boxes can wait in a nested loop while the browser's main thread
  # keeps the page alive.
  set_target_properties(${page} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site})
  target_link_options(${page} PRIVATE ${common} -sENVIRONMENT=web,worker -sPROXY_TO_PTHREAD=1
                      -sPTHREAD_POOL_SIZE=5 -sEXIT_RUNTIME=0)
  set_property(TARGET ${page} APPEND PROPERTY LINK_DEPENDS ${HH_WEB_DIR}/ui.js ${HH_WEB_DIR}/page.js)

  add_executable(hhcalc-batch ${CMAKE_SOURCE_DIR}/shell/main/main.cpp)
  target_link_libraries(hhcalc-batch PRIVATE hh_shell)
  set_target_properties(hhcalc-batch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Its main is a pthread too: an experiment starts a thread per core, and
  # only a free JavaScript main thread can bring up workers beyond the pool.
  target_link_options(hhcalc-batch PRIVATE ${common} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
                      -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=3)
  set_property(TARGET hhcalc-batch APPEND PROPERTY LINK_DEPENDS ${HH_WEB_DIR}/ui.js ${HH_WEB_DIR}/page.js)

  # The README as a page of the site, where the help pages' "Read more"
  # lines lead.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(HH_CMARK cmark REQUIRED)
  file(GLOB help_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/help/*.html)
  add_custom_command(OUTPUT ${site}/readme.html
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/web-readme.py ${CMAKE_SOURCE_DIR}/README.md
            ${CMAKE_SOURCE_DIR}/resources/help ${site}/readme.html
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/tools/web-readme.py ${help_pages}
    COMMENT "The README page of the site")
  add_custom_target(hh_web_readme ALL DEPENDS ${site}/readme.html)

  configure_file(${HH_WEB_DIR}/index.html ${site}/index.html COPYONLY)
  configure_file(${HH_WEB_DIR}/manifest.webmanifest ${site}/manifest.webmanifest COPYONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/hhcalc.svg ${site}/hhcalc.svg COPYONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/hhcalc.png ${site}/hhcalc.png COPYONLY)
  # The font cut down to the letters and signs the program and its page
  # draw (ASCII and Latin-1, Greek, punctuation, super- and subscripts, the
  # euro, arrows, the common mathematical signs and geometric shapes),
  # without its hinting, which neither the program's rasteriser nor
  # the browser's light hinting reads; the whole font without pyftsubset.
  # Text of other scripts typed into a field falls back to the browser's font.
  find_program(HH_PYFTSUBSET pyftsubset)
  if(HH_PYFTSUBSET)
    add_custom_command(OUTPUT ${site}/DejaVuSans.ttf
      COMMAND ${HH_PYFTSUBSET} ${HH_FONT_FILE} --output-file=${site}/DejaVuSans.ttf --no-hinting
              --layout-features=* "--unicodes=U+0020-007E,U+00A0-00FF,U+0391-03C9,U+2010-2027,U+2030-2044,U+2070-209F,U+20AC,U+2190-2195,U+2202,U+2206,U+2211-221E,U+2248,U+2260-2265,U+25A0-25CF"
      DEPENDS ${HH_FONT_FILE}
      COMMENT "The font subset of the site")
    add_custom_target(hh_web_font ALL DEPENDS ${site}/DejaVuSans.ttf)
  else()
    message(WARNING "pyftsubset not found (apt-get install fonttools): the site carries the whole font")
    configure_file(${HH_FONT_FILE} ${site}/DejaVuSans.ttf COPYONLY)
  endif()
  # The lessons: their pages, protocols, settings files and figures, and a
  # start page (lessons/index.html) with a link to open each protocol.
  file(GLOB lessons CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lessons/*.hxl ${CMAKE_SOURCE_DIR}/lessons/*.toml
       ${CMAKE_SOURCE_DIR}/lessons/*.md ${CMAKE_SOURCE_DIR}/lessons/images/*.png)
  add_custom_command(OUTPUT ${site}/lessons/index.html
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/web-lessons.py ${CMAKE_SOURCE_DIR}/lessons ${site}/lessons
    DEPENDS ${lessons} ${CMAKE_SOURCE_DIR}/tools/web-lessons.py
    COMMENT "The lessons' pages of the site")
  add_custom_target(hh_web_lessons ALL DEPENDS ${site}/lessons/index.html)
endfunction()
