# Checks the export and import tables of the two Windows DLLs (cmake -P):
# each exports exactly the names its callers look up, undecorated, and
# imports from Windows' own DLLs only (no mingw runtime DLL to ship).
#
# -D OBJDUMP=... SERVER_DLL=... CLIENT_DLL=... CLIENT_HEADERS="velnoryc.h;velnory.h"
#    CLIENT_JAVA=DIR (the client's Java sources: every class there that
#    declares natives)

cmake_minimum_required(VERSION 3.20)

set(system_dlls kernel32.dll msvcrt.dll ws2_32.dll advapi32.dll iphlpapi.dll user32.dll ntdll.dll)

# The host's class is not ours: its natives are the fixed list.
set(server_expected)
foreach(n init0 stop getProductType getCount setDebug runRequestProcessor)
  list(APPEND server_expected Java_qorin_outsideinterface_TermInfoImp_${n})
endforeach()

# The client's: every C function that its headers declare and every native
# that a class of the client's Java sources declares.
set(client_expected)
foreach(header IN LISTS CLIENT_HEADERS)
  file(STRINGS ${header} lines REGEX "^VELNORYC_API ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" _ "${line}")
    list(APPEND client_expected ${CMAKE_MATCH_1})
  endforeach()
endforeach()
file(GLOB_RECURSE java_sources RELATIVE ${CLIENT_JAVA} ${CLIENT_JAVA}/*.java)
foreach(source IN LISTS java_sources)
  string(REGEX REPLACE "\\.java$" "" class "${source}")
  string(REPLACE "/" "_" class "${class}")
  file(STRINGS ${CLIENT_JAVA}/${source} lines REGEX "^[ \t]*[a-z ]* native [^(]+\\(")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" _ "${line}")
    list(APPEND client_expected Java_${class}_${CMAKE_MATCH_1})
  endforeach()
endforeach()

function(check dll expected)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${OBJDUMP} -p ${dll} failed")
    return()
  endif()
  get_filename_component(name ${dll} NAME)

  # "[Ordinal/Name Pointer] Table" is followed by one "[ n] name" per export.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)" _ "${out}")
  string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] ([^\n]*)\n" "\\1;" exported "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM exported "")
  list(SORT exported)
  list(SORT expected)
  if(NOT exported STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${exported})
    set(extra ${exported})
    list(REMOVE_ITEM extra ${expected})
    message(SEND_ERROR "${name}: exports differ\n  missing: ${missing}\n  unexpected: ${extra}")
  endif()
  list(LENGTH exported count)

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
  set(names)
  foreach(i IN LISTS imports)
    string(SUBSTRING "${i}" 10 -1 dllname)
    string(TOLOWER "${dllname}" lower)
    list(APPEND names ${dllname})
    if(NOT lower IN_LIST system_dlls)
      message(SEND_ERROR "${name}: imports ${dllname}, which is not part of Windows")
    endif()
  endforeach()
  message(STATUS "${name}: ${count} exports; imports ${names}")
endfunction()

check(${SERVER_DLL} "${server_expected}")
check(${CLIENT_DLL} "${client_expected}")
