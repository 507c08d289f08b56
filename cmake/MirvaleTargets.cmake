# Compiler settings shared by every target, and the three kinds of library:
#   logic    - Qt Core, Sql, SerialPort, Network; no Gui
#   painting - adds Qt Gui (waveforms, grids, report pages)
#   windows  - adds Qt Widgets, Charts, PrintSupport
# mirvale_check_layers() fails the configure step when a logic library reaches Gui
# or a painting library reaches Widgets, directly or through another library, and when a
# library links one of ours from a higher layer.
#
# The layers, lowest first. A library may link our libraries of its own layer and of the layers
# below it, never above. Each folder has a layer (MIRVALE_FOLDER_LAYER_<folder>); a library can
# name another with LAYER.
#   common    helpers of both programs
#   store     the database file, schema and migrations
#   settings  language texts
#   records   the shared vocabulary: patient and record rows, their queries, the program context
#   subsystem import, patients, archive, viewer, spo2, reports, wireless, export, Tethra, the
#             settings rules and windows, the tools' libraries
#   shell     the main window
#   app       the command-line program's commands

add_library(mirvale_options INTERFACE)
target_compile_options(mirvale_options INTERFACE -Wall -Wextra)
target_compile_definitions(mirvale_options INTERFACE
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060000
  MIRVALE_VERSION="${PROJECT_VERSION}")
if(MIRVALE_SANITIZE)
  target_compile_options(mirvale_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mirvale_options INTERFACE -fsanitize=address,undefined)
endif()

set_property(GLOBAL PROPERTY MIRVALE_LOGIC_TARGETS "")
set_property(GLOBAL PROPERTY MIRVALE_PAINTING_TARGETS "")
set_property(GLOBAL PROPERTY MIRVALE_PROJECT_TARGETS "")

set(MIRVALE_LAYERS common store settings records subsystem shell app)
set(MIRVALE_FOLDER_LAYER_common common)
set(MIRVALE_FOLDER_LAYER_store store)
set(MIRVALE_FOLDER_LAYER_settings settings)
set(MIRVALE_FOLDER_LAYER_records records)
foreach(folder import patients archive viewer spo2 reports wireless export linkserver updater tools)
  set(MIRVALE_FOLDER_LAYER_${folder} subsystem)
endforeach()
set(MIRVALE_FOLDER_LAYER_shell shell)
set(MIRVALE_FOLDER_LAYER_cli app)

# The layer of a library made in the current folder: the first folder below src/ or tools.
function(_mirvale_folder_layer out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 top)
  if(top STREQUAL "src")
    list(GET parts 1 top)
  endif()
  if(NOT DEFINED MIRVALE_FOLDER_LAYER_${top})
    message(FATAL_ERROR "the folder ${rel} has no layer: add it to MIRVALE_FOLDER_LAYER_* in MirvaleTargets.cmake")
  endif()
  set(${out} ${MIRVALE_FOLDER_LAYER_${top}} PARENT_SCOPE)
endfunction()

function(_mirvale_library name kind)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC mirvale_options ${ARG_LIBS})
  set_property(TARGET ${name} PROPERTY MIRVALE_KIND ${kind})
  if(NOT ARG_LAYER)
    _mirvale_folder_layer(ARG_LAYER)
  endif()
  if(NOT ARG_LAYER IN_LIST MIRVALE_LAYERS)
    message(FATAL_ERROR "library ${name}: unknown layer ${ARG_LAYER}")
  endif()
  set_property(TARGET ${name} PROPERTY MIRVALE_LAYER ${ARG_LAYER})
  set_property(GLOBAL APPEND PROPERTY MIRVALE_PROJECT_TARGETS ${name})
  if(kind STREQUAL "logic")
    set_property(GLOBAL APPEND PROPERTY MIRVALE_LOGIC_TARGETS ${name})
  elseif(kind STREQUAL "painting")
    set_property(GLOBAL APPEND PROPERTY MIRVALE_PAINTING_TARGETS ${name})
  endif()
endfunction()

# mirvale_logic_library(name SOURCES ... LIBS ...)
function(mirvale_logic_library name)
  _mirvale_library(${name} logic ${ARGN})
  target_link_libraries(${name} PUBLIC Qt6::Core)
endfunction()

function(mirvale_painting_library name)
  _mirvale_library(${name} painting ${ARGN})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui)
endfunction()

function(mirvale_window_library name)
  _mirvale_library(${name} windows ${ARGN})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
endfunction()

# Collects every library that a target links, following our own libraries.
function(_mirvale_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(NOT libs)
      continue()
    endif()
    foreach(l IN LISTS libs)
      if(NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(mirvale_check_layers)
  get_property(ours GLOBAL PROPERTY MIRVALE_PROJECT_TARGETS)
  foreach(t IN LISTS ours)
    get_target_property(layer ${t} MIRVALE_LAYER)
    list(FIND MIRVALE_LAYERS ${layer} rank)
    get_target_property(libs ${t} LINK_LIBRARIES)
    foreach(l IN LISTS libs)
      if(TARGET ${l} AND l IN_LIST ours)
        get_target_property(their ${l} MIRVALE_LAYER)
        list(FIND MIRVALE_LAYERS ${their} their_rank)
        if(their_rank GREATER rank)
          message(FATAL_ERROR "library ${t} (layer ${layer}) must not link ${l} (layer ${their}): "
                              "a library links only its own layer and the layers below it")
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(logic GLOBAL PROPERTY MIRVALE_LOGIC_TARGETS)
  foreach(t IN LISTS logic)
    _mirvale_closure(${t} deps)
    foreach(forbidden Qt6::Gui Qt6::Widgets Qt6::Charts Qt6::PrintSupport)
      if(forbidden IN_LIST deps)
        message(FATAL_ERROR "logic library ${t} must not link ${forbidden}")
      endif()
    endforeach()
  endforeach()
  get_property(painting GLOBAL PROPERTY MIRVALE_PAINTING_TARGETS)
  foreach(t IN LISTS painting)
    _mirvale_closure(${t} deps)
    foreach(forbidden Qt6::Widgets Qt6::Charts Qt6::PrintSupport)
      if(forbidden IN_LIST deps)
        message(FATAL_ERROR "painting library ${t} must not link ${forbidden}")
      endif()
    endforeach()
  endforeach()
endfunction()

# mirvale_add_test(name SOURCES ... LIBS ...): one Qt Test executable run headless by CTest.
function(mirvale_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mirvale_options Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MIRVALE_SOURCE_DIR=${PROJECT_SOURCE_DIR};MIRVALE_BINARY_DIR=${PROJECT_BINARY_DIR};ASAN_OPTIONS=detect_leaks=0")
endfunction()
