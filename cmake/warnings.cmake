# Warnings for the project's own targets. The developer preset, which CI builds
# (scripts/test), turns them into errors.
option(BREVANTA_WARNINGS_AS_ERRORS "Fail the build on any warning in the project's own code" OFF)
add_library(brevanta_warnings INTERFACE)
target_compile_options(brevanta_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)
if(BREVANTA_WARNINGS_AS_ERRORS)
  target_compile_options(brevanta_warnings INTERFACE -Werror)
endif()
