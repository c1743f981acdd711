# Runs the trainer with its own seed into OUT and compares the source it
# writes with EXPECTED; and checks, in the table of what set each limit, that
# no prototype accepts as far as a validation sample of another character
# that nothing after the matching settles (the nearest foreign sample).
execute_process(COMMAND ${TRAIN} --out ${OUT} --limits ${OUT}.limits RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mrztrain failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "mrztrain made other tables than ${EXPECTED} (see ${OUT}): "
                      "a change to the trainer, the renderer or the engine's sampling needs the tables made again "
                      "(mrztrain --out ${EXPECTED})")
endif()
file(STRINGS ${OUT}.limits rows)
list(POP_FRONT rows header)
string(REPLACE "\t" ";" header "${header}")
list(FIND header "nearest foreign" foreignAt)
list(FIND header "acceptance" acceptAt)
list(LENGTH rows count)
if(foreignAt LESS 0 OR acceptAt LESS 0 OR count EQUAL 0)
  message(FATAL_ERROR "mrztrain wrote no table of limits in ${OUT}.limits")
endif()
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" cells "${row}")
  list(GET cells 0 id)
  list(GET cells ${foreignAt} foreign)
  list(GET cells ${acceptAt} accept)
  if(NOT accept LESS foreign)
    message(FATAL_ERROR "prototype ${id} accepts ${accept}, as far as a sample of another character (${foreign})")
  endif()
endforeach()
message(STATUS "${count} prototypes accept short of every foreign sample")
