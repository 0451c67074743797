# raridize_require_pkg(PREFIX "DEBIAN PACKAGES" MODULE...) — pkg-config modules that the build
# cannot go without, found as the imported target PkgConfig::PREFIX; when one is missing,
# configure stops and names the Debian packages that bring them.
find_package(PkgConfig QUIET)
function(raridize_require_pkg prefix packages)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
  endif()
  if(NOT ${prefix}_FOUND)
    string(REPLACE ";" " " modules "${ARGN}")
    message(FATAL_ERROR "pkg-config finds no ${modules}: install the Debian packages pkg-config ${packages}")
  endif()
endfunction()
