# What `cmake --install` puts under the prefix, and the archive CPack makes:
#   lib/      libvelnoryc, libvelnorys (the JNI library a Java host loads);
#             on Linux libX.so -> libX.so.0 -> libX.so.VERSION
#   include/  velnoryc.h, velnory.h
#   share/java/velnoryc.jar, velnory-junit.jar (each with -sources.jar and
#             -javadoc.jar beside it), velnory-demo-host.jar, velnory-vt-host.jar
#   bin/      velterm, velnory-demo-host, velnory-vt-host (launchers that find
#             the rest relative to themselves); lib/ has the vt host's
#             libvelnory-vt beside the libraries
#   lib/cmake/velnory/  the package: find_package(velnory) gives the imported
#             targets velnory::velnoryc, velnory::velnorys and the variable velnory_JAR.
#   lib/pkgconfig/velnoryc.pc
#   share/doc/velnory/LICENSE (and on Windows windows.md, which says what
#             a Windows install holds: no demo host, no jars)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELNORY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velnory)
set(VELNORY_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(VELNORY_JAR_DIR ${CMAKE_INSTALL_DATADIR}/java)

if(NOT WIN32 AND NOT APPLE)
  # The installed velterm finds the installed velnoryc wherever the prefix is moved.
  set_target_properties(velterm PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# The unversioned libvelnoryc.so stays in the one install: it is the name
# a JVM's System.loadLibrary looks for, not only a link for the linker.
install(TARGETS velnoryc velnorys EXPORT velnoryTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/velnoryc.h include/velnory.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS velterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(WIN32)  # what a Windows install holds, and what it lacks
  install(FILES docs/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(VELNORY_JAVA)
  install_jar(velnoryc_jar DESTINATION ${VELNORY_JAR_DIR})
  install_jar(velnory_demo_host DESTINATION ${VELNORY_JAR_DIR})
  install_jar(velnory_junit_jar DESTINATION ${VELNORY_JAR_DIR})
  foreach(_jar velnoryc velnory-junit)
    install(FILES ${CMAKE_BINARY_DIR}/lib/${_jar}-sources.jar ${CMAKE_BINARY_DIR}/lib/${_jar}-javadoc.jar
      DESTINATION ${VELNORY_JAR_DIR})
  endforeach()
  if(NOT WIN32)
    velnory_install_java_launcher(velnory-demo-host velnory.demo.Main
      LIBRARY_DIR ${CMAKE_INSTALL_FULL_LIBDIR} JAR_DIR ${CMAKE_INSTALL_FULL_DATADIR}/java CLASSPATH velnory_demo_host)
  endif()
  if(TARGET velnory_vt_host)
    install_jar(velnory_vt_host DESTINATION ${VELNORY_JAR_DIR})
    install(TARGETS velnory_vt LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    velnory_install_java_launcher(velnory-vt-host velnory.vt.Main
      LIBRARY_DIR ${CMAKE_INSTALL_FULL_LIBDIR} JAR_DIR ${CMAKE_INSTALL_FULL_DATADIR}/java CLASSPATH velnory_vt_host)
  endif()
endif()

install(EXPORT velnoryTargets NAMESPACE velnory:: FILE velnoryTargets.cmake DESTINATION ${VELNORY_CMAKE_DIR})
configure_package_config_file(cmake/velnoryConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfig.cmake
  INSTALL_DESTINATION ${VELNORY_CMAKE_DIR} PATH_VARS VELNORY_JAR_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velnoryConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velnoryConfigVersion.cmake
  DESTINATION ${VELNORY_CMAKE_DIR})

# pkg-config: paths relative to the .pc file, so that an unpacked archive
# and `cmake --install --prefix` elsewhere work as the CMake package does.
set(VELNORY_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX})  # without file(RELATIVE_PATH)'s trailing "/"
cmake_path(RELATIVE_PATH VELNORY_PC_TO_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELNORY_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VELNORY_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/velnoryc.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velnoryc.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velnoryc.pc DESTINATION ${VELNORY_PKGCONFIG_DIR})

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME velnory)
set(CPACK_PACKAGE_VENDOR velnory)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a terminal session inside a Java host application from other programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
