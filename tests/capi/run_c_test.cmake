# Runs the C program in a fresh folder, then reads back the pictures it
# listed in its manifest.
#   cmake -DPROGRAM=<c_api_test> -DREAD_BACK=<capi_read_back> -DWORK_DIR=<dir> -P run_c_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${PROGRAM}" "${WORK_DIR}" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the C program failed: ${rc}")
endif()
execute_process(COMMAND "${READ_BACK}" "${WORK_DIR}/manifest.txt" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the C program's pictures do not read back: ${rc}")
endif()
