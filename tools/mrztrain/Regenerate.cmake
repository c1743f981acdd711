# Runs the trainer with its own seed into OUT and compares the source it
# writes with EXPECTED.
execute_process(COMMAND ${TRAIN} --out ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mrztrain failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "mrztrain made other tables than ${EXPECTED} (see ${OUT}): "
                      "a change to the trainer, the renderer or the engine's sampling needs the tables made again "
                      "(mrztrain --out ${EXPECTED})")
endif()
