# Checks of the build settings (the BREVANTA_* cache variables and the settings of
# every other copy of the program the build links).

# The program sends API keys, tokens and authorization codes to these origins, so each
# must be "https://" followed by a host and an optional port: no plain http, no path,
# no trailing slash.
function(brevanta_require_https_origin name value)
  if(NOT value MATCHES "^https://[^/?#@ \t]+$")
    message(FATAL_ERROR
      "${name} must be an https origin such as https://api.example.com (no path, no trailing slash); "
      "got \"${value}\". Credentials are never sent over plain http.")
  endif()
endfunction()
