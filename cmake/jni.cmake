# velnory_jni: the JNI headers the natives compile against. Only the headers
# are needed: the JVM that loads a library provides the functions.
add_library(velnory_jni INTERFACE)

# The JDK whose javac is on the PATH, unless JAVA_HOME names one.
if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME)
  find_program(VELNORY_JAVAC javac REQUIRED)
  file(REAL_PATH "${VELNORY_JAVAC}" _javac)
  get_filename_component(_bin "${_javac}" DIRECTORY)
  get_filename_component(JAVA_HOME "${_bin}" DIRECTORY CACHE)
endif()

find_package(JNI REQUIRED)
target_include_directories(velnory_jni INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
