# Programs the end-to-end tests run (scripts/bootstrap installs them). A test build
# stops here when one is missing rather than leave its tests out unnoticed.
find_program(TMUX_PROGRAM tmux)
find_package(Python3 COMPONENTS Interpreter)
set(missing_test_tools)
if(NOT TMUX_PROGRAM)
  list(APPEND missing_test_tools tmux)
endif()
if(NOT Python3_Interpreter_FOUND)
  list(APPEND missing_test_tools python3)
endif()
if(missing_test_tools)
  list(JOIN missing_test_tools " and " names)
  message(FATAL_ERROR
    "The tests need ${names}, which this system lacks. Install what they need with scripts/bootstrap, or "
    "configure with -DBREVANTA_BUILD_TESTS=OFF to build without the tests.")
endif()
