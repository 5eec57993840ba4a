# cmake -DEMULATOR=... -DPROGRAM=x.exe -DWORK=<folder> -P check_stdio.cmake
# Standard input and output of the Windows program carry bytes unchanged: a
# Ctrl+Z byte does not end the input and no "\r" is added before "\n".
cmake_minimum_required(VERSION 3.25)
string(ASCII 26 ctrl_z)
set(requests
  "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}\n"
  "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
  "${ctrl_z}\n"
  "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n")
string(JOIN "" input ${requests})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/stdin.jsonl "${input}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                INPUT_FILE ${WORK}/stdin.jsonl OUTPUT_FILE ${WORK}/stdout.jsonl
                RESULT_VARIABLE rc TIMEOUT 120)
file(READ ${WORK}/stdout.jsonl output)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit status ${rc}; output: ${output}")
endif()
string(FIND "${output}" "\r" cr)
if(NOT cr EQUAL -1)
  message(FATAL_ERROR "output has carriage returns: ${output}")
endif()
string(FIND "${output}" "\"id\":3" answered)
if(answered EQUAL -1)
  message(FATAL_ERROR "the request after the Ctrl+Z byte got no answer: ${output}")
endif()
