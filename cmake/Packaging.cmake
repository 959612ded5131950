# SPDX-License-Identifier: MIT
# What `cmake --install` adds besides the targets' own rules: the CMake
# package Jpm, the pkg-config file jpm and the desktop files.
include(CMakePackageConfigHelpers)

set(JPM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Jpm)
install(EXPORT JpmTargets NAMESPACE Jpm:: DESTINATION ${JPM_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/JpmConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/JpmConfig.cmake
  INSTALL_DESTINATION ${JPM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/JpmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/JpmConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/JpmConfigVersion.cmake
        DESTINATION ${JPM_CMAKE_PACKAGE_DIR})

# The prefix is found from where jpm.pc lies, so `cmake --install --prefix`
# elsewhere than the configured prefix still gives a correct file.
file(RELATIVE_PATH JPM_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" JPM_PC_TO_PREFIX "${JPM_PC_TO_PREFIX}")
configure_file(jpm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/jpm.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jpm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES data/jpm.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
