# velnory_jni: the JNI headers the natives compile against. Only the headers
# are needed: the JVM that loads a library provides the functions.
add_library(velnory_jni INTERFACE)

# The JDK whose javac is on the PATH, unless JAVA_HOME names one.
if(NOT JAVA_HOME AND DEFINED ENV{JAVA_HOME})
  set(JAVA_HOME "$ENV{JAVA_HOME}")
endif()
if(NOT JAVA_HOME)
  find_program(VELNORY_JAVAC javac REQUIRED)
  file(REAL_PATH "${VELNORY_JAVAC}" _javac)
  get_filename_component(_bin "${_javac}" DIRECTORY)
  get_filename_component(JAVA_HOME "${_bin}" DIRECTORY CACHE)
endif()

# The headers are looked up in the JDK itself rather than through FindJNI,
# which also insists on the AWT library that a headless JDK does not have.
find_path(VELNORY_JNI_INCLUDE jni.h PATHS "${JAVA_HOME}/include"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING AND WIN32)
  # The build machine's jni.h is the same on every platform; the project's
  # own jni_md.h gives the Windows types and conventions.
  target_include_directories(velnory_jni INTERFACE
    ${CMAKE_CURRENT_LIST_DIR}/win32 ${VELNORY_JNI_INCLUDE})
else()
  find_path(VELNORY_JNI_MD_INCLUDE jni_md.h PATHS "${VELNORY_JNI_INCLUDE}"
            PATH_SUFFIXES linux darwin freebsd win32 NO_DEFAULT_PATH REQUIRED)
  target_include_directories(velnory_jni INTERFACE ${VELNORY_JNI_INCLUDE} ${VELNORY_JNI_MD_INCLUDE})
  # Only for test programs that start a JVM of their own.
  find_library(VELNORY_JVM_LIBRARY jvm PATHS "${JAVA_HOME}/lib/server" "${JAVA_HOME}/lib"
               NO_DEFAULT_PATH)
endif()
