# pharnel_add_test(<source> [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...] [DEPENDS <target>...]
#                  [LAUNCHER <command>...])
# One Qt Test executable per source, run offscreen with a per-function time-out so that
# a forgotten modal box fails fast instead of hanging CI.
function(pharnel_add_test source)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT;DEPENDS;LAUNCHER" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE pharnel_core pharnel_testsupport Qt6::Test)
  # Programs that the test runs are built with it.
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  # A launcher runs the test inside what it needs (a private keyring, for instance).
  add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.work
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=60000;${ARG_ENVIRONMENT}")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
endfunction()
