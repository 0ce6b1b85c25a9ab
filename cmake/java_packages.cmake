# The Java packages beside velnoryc.jar (velnory.Terminal and VelTerm):
#   velnory-junit.jar          velnory.Expect and the JUnit 5 extension
#                              (velnory.junit), built against Debian's junit5
#   NAME-sources.jar, NAME-javadoc.jar for both, as Maven and Gradle expect
# Javadoc runs with its checks on (all but the @param/@return tags), so a
# broken reference or bad HTML fails the build.

set(VELNORY_JUNIT_JARS
  /usr/share/java/junit-jupiter-api.jar /usr/share/java/junit-platform-commons.jar
  /usr/share/java/opentest4j.jar /usr/share/java/apiguardian-api.jar
  CACHE STRING "The JUnit 5 API jars velnory-junit.jar is built against (Debian package junit5)")
foreach(jar IN LISTS VELNORY_JUNIT_JARS)
  if(NOT EXISTS "${jar}")
    message(FATAL_ERROR "${jar} not found (Debian package junit5)")
  endif()
endforeach()

set(_velnory_java_lint -Xlint:all -Werror -encoding UTF-8)
file(GLOB_RECURSE _velnory_junit_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/client/java/junit/*.java)
set(CMAKE_JAVA_COMPILE_FLAGS ${_velnory_java_lint})
add_jar(velnory_junit_jar SOURCES ${_velnory_junit_sources}
  INCLUDE_JARS velnoryc_jar ${VELNORY_JUNIT_JARS}
  OUTPUT_NAME velnory-junit OUTPUT_DIR ${CMAKE_BINARY_DIR}/lib)
unset(CMAKE_JAVA_COMPILE_FLAGS)

# velnory_java_docs(NAME ROOT dir PACKAGES pkg... SOURCES files... [CLASSPATH jars...])
#   BUILD/lib/NAME-sources.jar (the packages' sources under ROOT) and
#   BUILD/lib/NAME-javadoc.jar, made with the `jar` target NAME_docs.
function(velnory_java_docs name)
  cmake_parse_arguments(D "" "ROOT" "PACKAGES;SOURCES;CLASSPATH;DEPENDS" ${ARGN})
  set(lib ${CMAKE_BINARY_DIR}/lib)
  set(html ${CMAKE_CURRENT_BINARY_DIR}/javadoc/${name})
  set(cp ${D_CLASSPATH})
  string(REPLACE ";" "${_velnory_path_sep}" cp "${cp}")
  set(cp_args)
  if(cp)
    set(cp_args -classpath "${cp}")
  endif()
  set(dirs)
  foreach(p IN LISTS D_PACKAGES)
    string(REPLACE "." "/" d ${p})
    list(APPEND dirs -C ${D_ROOT} ${d})
  endforeach()
  add_custom_command(OUTPUT ${lib}/${name}-sources.jar ${lib}/${name}-javadoc.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${html}
    COMMAND ${Java_JAVADOC_EXECUTABLE} -quiet -Xdoclint:all,-missing -Werror -encoding UTF-8 -notimestamp
            -d ${html} ${cp_args} -sourcepath ${D_ROOT} ${D_PACKAGES}
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${lib}/${name}-javadoc.jar -C ${html} .
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${lib}/${name}-sources.jar ${dirs}
    DEPENDS ${D_SOURCES} ${D_DEPENDS}
    COMMENT "Javadoc and sources of ${name}" VERBATIM)
  add_custom_target(${name}_docs ALL DEPENDS ${lib}/${name}-sources.jar ${lib}/${name}-javadoc.jar)
endfunction()

find_package(Java 17 REQUIRED COMPONENTS Development)
get_target_property(_velnoryc_jar_file velnoryc_jar JAR_FILE)
velnory_java_docs(velnoryc ROOT ${PROJECT_SOURCE_DIR}/client/java PACKAGES velnory qorin.outsideinterface
  SOURCES ${PROJECT_SOURCE_DIR}/client/java/qorin/outsideinterface/VelTerm.java ${_velnory_terminal_sources})
velnory_java_docs(velnory-junit ROOT ${PROJECT_SOURCE_DIR}/client/java/junit PACKAGES velnory velnory.junit
  SOURCES ${_velnory_junit_sources} CLASSPATH ${_velnoryc_jar_file} ${VELNORY_JUNIT_JARS} DEPENDS velnoryc_jar)
