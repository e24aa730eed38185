# Clipstock.exe runs as it is: a GUI program (no console window) whose every imported DLL is
# part of Windows, and which imports no function that Windows 7 SP1 and 8.1 lack (the program
# looks those up when it runs).
#   cmake -DOBJDUMP=... -DPROGRAM=... -P check_executable.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls ADVAPI32 COMCTL32 GDI32 KERNEL32 msvcrt ole32 oleaut32 SHELL32 USER32 VERSION)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${PROGRAM} is not a GUI program (subsystem 2)")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} imports nothing: not a program?")
endif()
string(TOUPPER "${system_dlls}" allowed)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: (.+)\\.[dD][lL][lL]" "\\1" dll "${import}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "${PROGRAM} needs ${dll}.dll, which Windows does not have")
  endif()
  message(STATUS "imports ${dll}.dll")
endforeach()
set(newer_than_windows_7 GetDpiForWindow AdjustWindowRectExForDpi GetSystemMetricsForDpi GetDpiForSystem
    SystemParametersInfoForDpi SetThreadDpiAwarenessContext GetWindowDpiAwarenessContext GetDpiForMonitor
    EnableNonClientDpiScaling)
foreach(function IN LISTS newer_than_windows_7)
  if(dump MATCHES "[ \t][0-9]+[ \t]+${function}[\r\n]")
    message(FATAL_ERROR "${PROGRAM} imports ${function}, which Windows 7 SP1 and 8.1 do not have")
  endif()
endforeach()
