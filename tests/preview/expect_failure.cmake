# Runs a command that must fail before it plays anything: a non-zero exit,
# standard error matching EXPECT and nothing on standard output. RUN holds
# the command with its arguments separated by '|'.
string(REPLACE "|" ";" command "${RUN}")
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "exited 0, expected a failure\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "exit ${status}; stderr does not match '${EXPECT}':\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "exit ${status}, but frames were played first:\n${out}")
endif()
message(STATUS "exit ${status}: ${err}")
