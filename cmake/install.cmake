# Install rules: the library and its header, quibplay and quibrender with their manual
# pages, a CMake package (find_package(traklet) -> traklet::traklet), traklet.pc for
# pkg-config, and the Debian packages (cpack -G DEB). The GStreamer plugin and the Python
# module install from gst/ and python/ as components of their own, "gstreamer" and "python";
# everything here is the component "traklet".
include(CMakePackageConfigHelpers)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME traklet)

install(TARGETS traklet EXPORT traklet-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET quibplay AND TARGET quibrender)
  # A shared library is found beside the installed programs, wherever the prefix is.
  if(BUILD_SHARED_LIBS AND NOT WIN32)
    file(RELATIVE_PATH _traklet_bin_to_lib "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(quibplay quibrender PROPERTIES INSTALL_RPATH "$ORIGIN/${_traklet_bin_to_lib}")
  endif()
  install(TARGETS quibplay quibrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quibplay.1 ${PROJECT_SOURCE_DIR}/docs/man/quibrender.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# A static library brings its dependencies to the application's link; a shared one
# keeps them to itself.
if(BUILD_SHARED_LIBS)
  set(TRAKLET_STATIC_DEPENDENCIES OFF)
else()
  set(TRAKLET_STATIC_DEPENDENCIES ON)
endif()
if(TRAKLET_BACKEND STREQUAL "alsa")
  set(TRAKLET_USES_ALSA ON)
else()
  set(TRAKLET_USES_ALSA OFF)
endif()

set(TRAKLET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/traklet)
install(EXPORT traklet-targets NAMESPACE traklet:: DESTINATION ${TRAKLET_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/traklet-config.cmake.in
  ${PROJECT_BINARY_DIR}/traklet-config.cmake INSTALL_DESTINATION ${TRAKLET_CMAKE_DIR})
# Before 1.0 a minor version may change the calls.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/traklet-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/traklet-config.cmake ${PROJECT_BINARY_DIR}/traklet-config-version.cmake
  DESTINATION ${TRAKLET_CMAKE_DIR})

# traklet.pc names its prefix relative to itself, so it stays right under any
# `cmake --install --prefix`.
file(RELATIVE_PATH TRAKLET_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" TRAKLET_PC_TO_PREFIX "${TRAKLET_PC_TO_PREFIX}")
if(TRAKLET_USES_ALSA)
  set(TRAKLET_PC_REQUIRES_PRIVATE "Requires.private: alsa")
else()
  set(TRAKLET_PC_REQUIRES_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/traklet.pc.in ${PROJECT_BINARY_DIR}/traklet.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/traklet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian packages, one per component: traklet (the library, its header and the two
# programs), and where they are built gstreamer1.0-traklet (the plugin) and python3-traklet
# (the module), named as Debian names such packages. They depend on traklet when the library
# is shared (a static one is inside them).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TRAKLET_PACKAGE_NAME traklet)
if(BUILD_SHARED_LIBS)
  set(_traklet_deb_library "traklet (= ${PROJECT_VERSION}), ")
else()
  set(_traklet_deb_library "")
endif()
if(TARGET gsttraklet)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-traklet)
  set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION
    "The GStreamer plugin: its element trakletdec plays XM songs in playbin, decodebin and pipelines.")
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "${_traklet_deb_library}gstreamer1.0-plugins-base")
endif()
if(TARGET traklet_python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-traklet)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "The Python module traklet: XM songs rendered into NumPy arrays.")
  string(REPLACE "." ";" _traklet_py "${TRAKLET_PYTHON_VERSION}")
  list(GET _traklet_py 1 _traklet_py_minor)
  math(EXPR _traklet_py_next "${_traklet_py_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${_traklet_deb_library}python3 (>= ${TRAKLET_PYTHON_VERSION}), python3 (<< 3.${_traklet_py_next}), python3-numpy")
endif()
set(CPACK_PACKAGE_NAME traklet)
set(CPACK_PACKAGE_VENDOR "TRAKLET developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XM module player library, console player and offline renderer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TRAKLET developers <traklet@invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
