# Runs the example reduction with kestrel-seq in a scratch folder and checks that it ends
# and writes its curve: cmake -DSEQ=... -DEXAMPLES=... -DWORK=... -P run_example.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/sample.2D ${EXAMPLES}/reduction.seq DESTINATION ${WORK})
execute_process(COMMAND ${SEQ} --experiment-dir ${WORK}/log reduction.seq
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kestrel-seq exited with ${status}:\n${out}\n${err}")
endif()
foreach(line "Somme DNPA :NORM dans IQ" "I(q) saved in iq.txt")
  string(FIND "${out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing log line \"${line}\" in:\n${out}")
  endif()
endforeach()
file(STRINGS ${WORK}/iq.txt curve)
list(LENGTH curve lines)
list(GET curve 0 comment)
if(NOT comment STREQUAL "I(q) of sample.2D per 1e6 monitor" OR lines LESS 20)
  message(FATAL_ERROR "unexpected iq.txt (${lines} lines):\n${curve}")
endif()
