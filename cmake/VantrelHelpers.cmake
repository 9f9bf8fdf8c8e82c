# Shared compile settings and the two helpers every folder uses.

function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# vantrel_library(<name> LINKS <libs...>)
# Builds every .cpp/.h in the calling folder (not below it) into the static library vantrel_<name>.
function(vantrel_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(vantrel_${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(vantrel_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(vantrel_${name} PUBLIC ${ARG_LINKS})
  vantrel_warnings(vantrel_${name})
endfunction()

# vantrel_test_suite(<name> LINKS <libs...> [RESOURCE_LOCK <lock>])
# One GoogleTest executable per tests/ folder; each test case becomes a CTest entry.
# Discovery runs when CTest runs, so the suites are listed inside the headless session.
# Suites that touch server-wide state share a lock ("x11_session": key grabs, the pointer,
# windows on screen; "pulse_audio": the sound server) so
# CTest never runs two of their tests at once.
function(vantrel_test_suite name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "LINKS" ${ARGN})
  set(lock_props "")
  if(ARG_RESOURCE_LOCK)
    set(lock_props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE vantrel_testsupport ${ARG_LINKS})
  vantrel_warnings(test_${name})
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS ${name} ${lock_props})
endfunction()
