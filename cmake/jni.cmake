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

if(CMAKE_CROSSCOMPILING AND WIN32)
  # The build machine's JDK: its jni.h is the same on every platform, and
  # the project's own jni_md.h gives the Windows types and conventions.
  find_path(VELNORY_JNI_INCLUDE jni.h PATHS "${JAVA_HOME}/include"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  target_include_directories(velnory_jni INTERFACE
    ${CMAKE_CURRENT_LIST_DIR}/win32 ${VELNORY_JNI_INCLUDE})
else()
  find_package(JNI REQUIRED)
  target_include_directories(velnory_jni INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
endif()
