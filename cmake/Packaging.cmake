# What `cmake --install` adds besides the targets' own rules: the interface
# headers, the CMake package, the pkg-config file and the desktop files.
include(CMakePackageConfigHelpers)

set(JPM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/JpmReader)

install(TARGETS hostinterface EXPORT JpmReaderTargets
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/jpm)
install(FILES filter/host/HostRecords.h filter/host/HostServices.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/jpm)

if(TARGET jpmhost)
  install(EXPORT JpmReaderTargets NAMESPACE JpmReader:: DESTINATION ${JPM_CMAKE_PACKAGE_DIR})
  configure_package_config_file(cmake/JpmReaderConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/JpmReaderConfig.cmake
    INSTALL_DESTINATION ${JPM_CMAKE_PACKAGE_DIR})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/JpmReaderConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/JpmReaderConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/JpmReaderConfigVersion.cmake
          DESTINATION ${JPM_CMAKE_PACKAGE_DIR})
endif()

# The prefix is found from where jpm.pc lies, so `cmake --install --prefix`
# elsewhere than the configured prefix still gives a correct file.
file(RELATIVE_PATH JPM_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" JPM_PC_TO_PREFIX "${JPM_PC_TO_PREFIX}")
configure_file(jpm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/jpm.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jpm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/data/jpm.thumbnailer)
  install(FILES data/jpm.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()
