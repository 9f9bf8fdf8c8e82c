# cmake -DCASE=... -DOUTCOME=pass|fail -DEXPECT=<regex> -DSOURCE=... -DSCRATCH=... -DCMAKE_DIR=...
#   -DGENERATOR=... -P RunLayerCase.cmake
# Configures the scratch project of SOURCE for CASE in an empty SCRATCH folder and checks that
# the configure ends as OUTCOME says with its output matching EXPECT.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
          "-DVANTREL_CMAKE_DIR=${CMAKE_DIR}" "-DLAYERS_CASE=${CASE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(all "${output}${errors}")
if(OUTCOME STREQUAL "pass" AND NOT result EQUAL 0)
  message(FATAL_ERROR "${CASE}: the configure failed, expected it to pass:\n${all}")
elseif(OUTCOME STREQUAL "fail" AND result EQUAL 0)
  message(FATAL_ERROR "${CASE}: the configure passed, expected it to fail:\n${all}")
endif()
# CMake wraps long messages; compare on one line.
string(REGEX REPLACE "[ \n]+" " " flat "${all}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "${CASE}: the output lacks '${EXPECT}':\n${all}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
