# What `cmake --install` puts under the prefix, and the archive CPack makes:
#   lib/      libvelnoryc, libvelnorys (the JNI library a Java host loads)
#   include/  velnoryc.h
#   share/java/velnoryc.jar
#   bin/      velterm
#   lib/cmake/velnory/  the package: find_package(velnory) gives the imported
#             target velnory::velnoryc and the variable velnory_JAR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELNORY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velnory)
set(VELNORY_JAR_DIR ${CMAKE_INSTALL_DATADIR}/java)

if(NOT WIN32 AND NOT APPLE)
  # The installed velterm finds the installed velnoryc wherever the prefix is moved.
  set_target_properties(velterm PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

install(TARGETS velnoryc velnorys EXPORT velnoryTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/velnoryc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS velterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VELNORY_JAVA)
  install_jar(velnoryc_jar DESTINATION ${VELNORY_JAR_DIR})
endif()

install(EXPORT velnoryTargets NAMESPACE velnory:: FILE velnoryTargets.cmake DESTINATION ${VELNORY_CMAKE_DIR})
configure_package_config_file(cmake/velnoryConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfig.cmake
  INSTALL_DESTINATION ${VELNORY_CMAKE_DIR} PATH_VARS VELNORY_JAR_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velnoryConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfigVersion.cmake
  DESTINATION ${VELNORY_CMAKE_DIR})

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME velnory)
set(CPACK_PACKAGE_VENDOR velnory)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a terminal session inside a Java host application from other programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
include(CPack)
