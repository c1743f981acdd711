# wxWidgets 3.2 (GTK) for the dialog views, found once for every directory
# that builds one, and the way their GUI test binaries run.
#
#   tarsel_wx              interface target: compile flags, include paths and
#                          libraries of wx's core and base
#   tarsel_add_gui_tests(NAME SOURCES ... LIBS ...)
#                          one test binary run as a whole by ctest on a virtual
#                          X server of its own (xvfb-run -a), with leak
#                          detection off for that binary only: GTK and
#                          fontconfig keep their caches until the process ends.
#                          Its main and helpers (PumpUntil, PostClick,
#                          SaveScreenshot, ...) come from common/wx/testing;
#                          a wx assertion fails the running test.
#                          The binary finds the program directory in TARSEL_BIN
#                          and writes pictures for people to look at below
#                          TARSEL_ARTEFACTS (<build>/test-artefacts).

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
find_program(TARSEL_XVFB_RUN xvfb-run REQUIRED)

add_library(tarsel_wx INTERFACE)
target_include_directories(tarsel_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tarsel_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tarsel_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tarsel_wx INTERFACE ${wxWidgets_LIBRARIES})

set(TARSEL_ARTEFACTS ${CMAKE_BINARY_DIR}/test-artefacts)

function(tarsel_add_gui_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} common_wx_testing tarsel_wx GTest::gtest Threads::Threads)
  add_test(NAME ${name}
    COMMAND ${TARSEL_XVFB_RUN} -a -s "-screen 0 1280x1024x24 -nolisten tcp" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TARSEL_BIN=${CMAKE_BINARY_DIR}/bin;TARSEL_ARTEFACTS=${TARSEL_ARTEFACTS};ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1;NO_AT_BRIDGE=1"
    TIMEOUT 300)
endfunction()
