# Starts the program offscreen for a few seconds: it must still be running when the time is up.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND timeout -s TERM 4 ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 124)
  message(FATAL_ERROR "vellumo ended early with ${rc}:\n${out}\n${err}")
endif()
message(STATUS "vellumo ran until stopped")
