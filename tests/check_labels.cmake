# The test labels.EveryTestHasAKnownLabel: ctest, asked for the tests of the
# build without any of LABELS (a regular expression), lists none, and every
# label it knows matches LABELS.
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -LE ${LABELS}
  OUTPUT_VARIABLE unlabelled RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT unlabelled MATCHES "Total Tests: ([0-9]+)")
  message(FATAL_ERROR "ctest -N -LE failed (${status}):\n${unlabelled}")
endif()
set(count ${CMAKE_MATCH_1})
if(NOT count EQUAL 0)
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" names "${unlabelled}")
  list(JOIN names "\n  " names)
  message(FATAL_ERROR "${count} tests carry none of the labels ${LABELS}:\n  ${names}")
endif()

execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --print-labels
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT listing MATCHES "All Labels:\n(.*)")
  message(FATAL_ERROR "ctest --print-labels failed (${status}):\n${listing}")
endif()
string(REGEX MATCHALL "[^ \n]+" labels "${CMAKE_MATCH_1}")
if(NOT labels)
  message(FATAL_ERROR "ctest knows no labels:\n${listing}")
endif()
foreach(label ${labels})
  if(NOT label MATCHES "${LABELS}")
    message(FATAL_ERROR "unknown test label ${label} (tests/CMakeLists.txt lists the labels)")
  endif()
endforeach()
list(JOIN labels " " labels)
message(STATUS "every test is labelled; labels: ${labels}")
