# Helpers shared by every directory of the project.

# The tests that run our programs expect the German texts whatever the
# locale of the machine; a test that wants another language says so itself.
set(K470_TEST_LOCALE "LANGUAGE=;LC_ALL=C.UTF-8;LC_MESSAGES=;LANG=C.UTF-8")

macro(k470_setup_compiler)
  add_compile_options(-Wall -Wextra -Werror)
  if(K470_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(K470_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT K470_SANITIZE STREQUAL "")
    message(FATAL_ERROR "K470_SANITIZE must be empty, 'address' or 'thread', not '${K470_SANITIZE}'")
  endif()
endmacro()

# Adds each directory that has a CMakeLists.txt (parts of the tree grow one
# directory at a time).
macro(k470_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# A library of the core. The core must build and run without Qt; every
# library made here is checked by k470_check_core_has_no_qt().
function(k470_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY K470_CORE_TARGETS ${name})
endfunction()

function(_k470_collect_links target out_var)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(TARGET ${current})
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        list(APPEND todo ${aliased})
      endif()
      foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libs ${current} ${prop})
        if(libs)
          list(APPEND todo ${libs})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

function(k470_check_core_has_no_qt)
  get_property(core GLOBAL PROPERTY K470_CORE_TARGETS)
  foreach(target ${core})
    _k470_collect_links(${target} links)
    foreach(lib ${links})
      if(lib MATCHES "Qt[0-9]?::|^Qt[0-9]|libQt")
        message(FATAL_ERROR "Core library ${target} links ${lib}: the core must not depend on Qt.")
      endif()
    endforeach()
  endforeach()
endfunction()

# A GoogleTest executable registered with ctest. OWN_MAIN: the sources bring
# their own main() (Qt tests: it sets QT_QPA_PLATFORM=offscreen before the
# application object exists, so discovery works without a display too).
function(k470_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Tests that switch to another language read the catalogs of this build.
  if(TARGET k470_catalogs)
    add_dependencies(${name} k470_catalogs)
  endif()
  target_compile_definitions(${name} PRIVATE K470_TEST_LOCALE_DIR="${PROJECT_BINARY_DIR}/share/locale")
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unlabelled)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;K470_PORTS=;K470_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# Runs the named tests of a Qt test executable once more, as one ctest test
# <name>_scale2, on an offscreen screen of two device pixels to a pixel
# (QT_SCALE_FACTOR=2). The tests measure in device pixels where it matters;
# their screenshots go to ${PROJECT_BINARY_DIR}/scale2/artefacts/.
function(k470_add_scale2_run name filter)
  add_test(NAME ${name}_scale2 COMMAND ${name} --gtest_filter=${filter})
  set_tests_properties(${name}_scale2 PROPERTIES
    TIMEOUT 120 LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;K470_PORTS=;K470_BUILD_DIR=${PROJECT_BINARY_DIR}/scale2")
endfunction()

# Runs the named tests of a GUI test executable once more in English, as one
# ctest test <name>_english (K470_TEST_LANGUAGE=en, read by the test's main):
# the tests that take the screenshots of the documentation, whose English
# pictures go to ${PROJECT_BINARY_DIR}/english/artefacts/. SCALE2: the run
# <name>_english_scale2 on a screen of two device pixels to a pixel, its
# pictures in ${PROJECT_BINARY_DIR}/english/scale2/artefacts/.
function(k470_add_english_run name filter)
  cmake_parse_arguments(ARG "SCALE2" "" "" ${ARGN})
  set(test ${name}_english)
  set(env "QT_QPA_PLATFORM=offscreen;K470_PORTS=;K470_TEST_LANGUAGE=en")
  if(ARG_SCALE2)
    set(test ${name}_english_scale2)
    list(APPEND env "QT_SCALE_FACTOR=2" "K470_BUILD_DIR=${PROJECT_BINARY_DIR}/english/scale2")
  else()
    list(APPEND env "K470_BUILD_DIR=${PROJECT_BINARY_DIR}/english")
  endif()
  add_test(NAME ${test} COMMAND ${name} --gtest_filter=${filter})
  set_tests_properties(${test} PROPERTIES TIMEOUT 120 LABELS gui ENVIRONMENT "${env}")
endfunction()

# Installs a program and its manual page (section 1, compressed as Debian
# keeps manual pages). DESTINATION: a directory other than <prefix>/bin.
function(k470_install_program target)
  cmake_parse_arguments(ARG "" "MANUAL;DESTINATION" "" ${ARGN})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION "${ARG_DESTINATION}")
  get_filename_component(page "${ARG_MANUAL}" NAME)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${page}.gz")
  # -n: no name or time in the header, so the package is the same every build.
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND gzip -9 -n -c "${ARG_MANUAL}" > "${compressed}"
    DEPENDS "${ARG_MANUAL}"
    VERBATIM)
  add_custom_target(${target}_manual_page ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()
