# The Windows icon kept in the tree is what the icon generator draws now:
# the Windows build cannot draw it, so a change to the drawing must come
# with a new app/win32/kt6143r.ico (run the generator with that file name).
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the icon generator failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${KEPT} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${KEPT} is not what the generator draws; refresh it: ${GEN} ${KEPT}")
endif()
