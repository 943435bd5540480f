# Libraries the program loads itself the first time a rarely used feature
# needs them (print queues, bar codes, the desktop's keyring), so that a
# start does not load them and everything under them. The program loads
# them by their run-time name (soname), read here from the library found at
# build time; compiling against their headers still needs the -dev package.
function(korvi_soname out library)
  get_filename_component(_real "${library}" REALPATH)
  set(_name "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_real}"
      OUTPUT_VARIABLE _dump RESULT_VARIABLE _failed ERROR_QUIET)
    if(NOT _failed AND _dump MATCHES "SONAME +([^ \r\n]+)")
      set(_name "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(_name STREQUAL "")
    get_filename_component(_name "${_real}" NAME)
  endif()
  set(${out} "${_name}" PARENT_SCOPE)
endfunction()
