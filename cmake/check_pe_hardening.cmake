# Fails unless the Windows program FILE has each of the DLL characteristics FLAGS in its header
# (DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA), as objdump -p OBJDUMP lists them.
#   cmake -DOBJDUMP=... -DFILE=program.exe "-DFLAGS=DYNAMIC_BASE;NX_COMPAT" -P check_pe_hardening.cmake
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE header RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${FILE} failed")
endif()
string(REGEX MATCH "DllCharacteristics[^\n]*\n(([\t ]+[A-Z_]+\n)*)" block "${header}")
set(listed "${CMAKE_MATCH_1}")
foreach(flag ${FLAGS})
  if(NOT listed MATCHES "[\t ]${flag}\n")
    message(FATAL_ERROR "${FILE} is not marked ${flag}; its DLL characteristics:\n${block}")
  endif()
endforeach()
message(STATUS "${FILE}: ${FLAGS}")
