# Libraries from the distribution (scripts/bootstrap installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# The JSON reader drives simdjson's first stage through the library's internal
# implementation interface, which changes from one release to the next: only the
# release it was written against will do (json_structural.cpp checks it again).
set(BREVANTA_SIMDJSON_VERSION 3.0.1)
find_package(simdjson REQUIRED)
if(NOT simdjson_VERSION VERSION_EQUAL BREVANTA_SIMDJSON_VERSION)
  message(FATAL_ERROR
    "simdjson ${simdjson_VERSION} was found (${simdjson_DIR}), but brevanta needs exactly simdjson "
    "${BREVANTA_SIMDJSON_VERSION}: its JSON reader calls simdjson's internal first-stage interface, which changes "
    "between releases. Install Debian 12's libsimdjson-dev (scripts/bootstrap does) or point simdjson_DIR at a "
    "${BREVANTA_SIMDJSON_VERSION} installation.")
endif()
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
if(UNIX)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(brevanta_cli11 INTERFACE)
target_include_directories(brevanta_cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
