# Running Java programs and JUnit tests from the build tree.
#
# velnory_java_launcher(NAME MAIN CLASSPATH jar-targets...)
#   writes BUILD/bin/NAME, a shell script that runs class MAIN with the jars
#   of the targets and java.library.path set to BUILD/lib. JAVA_OPTS in the
#   environment adds options to the JVM.
# velnory_add_junit_test(NAME JAR test-jar-target CLASSPATH jar-targets...)
#   a ctest test that runs every JUnit 5 test of the test jar, in a JVM with
#   -Xcheck:jni and java.library.path set to BUILD/lib; it fails on any JNI
#   fault that -Xcheck:jni reports.
# velnory_junit_run(NAME LIBRARY_PATH dir CLASSPATH path [WORKING_DIRECTORY dir]
#                   [JVM_ARGS arg...] SELECT console-arg...)
#   the ctest test under both: the JUnit console in such a JVM, on the class
#   path given as one string, running what SELECT names.

set(VELNORY_JUNIT_CONSOLE /usr/share/java/junit-platform-console-standalone.jar
    CACHE FILEPATH "The JUnit 5 console launcher (standalone jar)")

# The JVM that runs them is the build machine's, in a cross build too.
if(CMAKE_HOST_WIN32)
  set(_velnory_path_sep ";")
else()
  set(_velnory_path_sep ":")
endif()

function(_velnory_classpath out)
  set(paths)
  foreach(t IN LISTS ARGN)
    get_target_property(jar ${t} JAR_FILE)
    list(APPEND paths ${jar})
  endforeach()
  string(JOIN "${_velnory_path_sep}" cp ${paths})
  set(${out} "${cp}" PARENT_SCOPE)
endfunction()

function(velnory_java_launcher name main)
  cmake_parse_arguments(L "" "" "CLASSPATH" ${ARGN})
  _velnory_classpath(cp ${L_CLASSPATH})
  set(JAVA "${Java_JAVA_EXECUTABLE}")
  set(LIBDIR "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  set(CLASSPATH "${cp}")
  set(MAIN "${main}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/java-launcher.sh.in ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

function(velnory_junit_run name)
  cmake_parse_arguments(R "" "LIBRARY_PATH;CLASSPATH;WORKING_DIRECTORY" "JVM_ARGS;SELECT" ${ARGN})
  set(where)
  if(R_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${R_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Djava.library.path=${R_LIBRARY_PATH} ${R_JVM_ARGS}
            -jar ${VELNORY_JUNIT_CONSOLE} --disable-banner --disable-ansi-colors --details=tree
            --fail-if-no-tests --class-path ${R_CLASSPATH} ${R_SELECT}
    ${where})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120
    FAIL_REGULAR_EXPRESSION "WARNING in native method|JNI local refs: [0-9]+, exceeds capacity|FATAL ERROR in native method")
endfunction()

function(velnory_add_junit_test name)
  cmake_parse_arguments(J "" "JAR" "CLASSPATH" ${ARGN})
  _velnory_classpath(cp ${J_JAR} ${J_CLASSPATH})
  get_target_property(tests ${J_JAR} JAR_FILE)
  velnory_junit_run(${name} LIBRARY_PATH ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} CLASSPATH "${cp}"
    SELECT --scan-class-path ${tests})
endfunction()

# velnory_install_java_launcher(NAME MAIN LIBRARY_DIR dir JAR_DIR dir CLASSPATH jar-targets...)
#   installs bin/NAME, the installed counterpart of velnory_java_launcher's
#   script: it finds the jars (installed in JAR_DIR) and the libraries (in
#   LIBRARY_DIR; both full paths) relative to itself and runs the JVM of JAVA_HOME or the
#   PATH, so that no path of the build machine is in it.
function(velnory_install_java_launcher name main)
  cmake_parse_arguments(L "" "LIBRARY_DIR;JAR_DIR" "CLASSPATH" ${ARGN})
  file(RELATIVE_PATH LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${L_LIBRARY_DIR})
  file(RELATIVE_PATH jar_dir ${CMAKE_INSTALL_FULL_BINDIR} ${L_JAR_DIR})
  set(paths)
  foreach(t IN LISTS L_CLASSPATH)
    get_target_property(jar ${t} JAR_FILE)
    get_filename_component(jar ${jar} NAME)
    list(APPEND paths "$here/${jar_dir}/${jar}")
  endforeach()
  string(JOIN ":" CLASSPATH ${paths})
  set(MAIN "${main}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/installed/${name})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/installed-java-launcher.sh.in ${script} @ONLY)
  install(PROGRAMS ${script} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
