# stb has no CMake package: Debian builds it as one library, libstb, which this wraps in `stb::stb`.
find_library(stb_LIBRARY stb)
mark_as_advanced(stb_LIBRARY)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(stb REQUIRED_VARS stb_LIBRARY)
if(stb_FOUND AND NOT TARGET stb::stb)
  add_library(stb::stb UNKNOWN IMPORTED)
  set_target_properties(stb::stb PROPERTIES IMPORTED_LOCATION "${stb_LIBRARY}")
endif()
