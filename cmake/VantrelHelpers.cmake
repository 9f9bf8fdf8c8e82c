# Shared compile settings and the two helpers every folder uses.

# Every target of ours passes here: it also takes part in the shared precompiled headers
# (VantrelPch.cmake) unless NO_PCH is given.
function(vantrel_warnings target)
  cmake_parse_arguments(ARG "NO_PCH" "" "" ${ARGN})
  if(NOT ARG_NO_PCH)
    set_property(GLOBAL APPEND PROPERTY VANTREL_PCH_TARGETS ${target})
    # A source of ours includes the moc output of its own header at its end ("moc_X.cpp"), so
    # the header is parsed once and AUTOMOC's own source is left with the few headers that have
    # no source, most often none. It goes without the shared header: loading one costs several
    # seconds, far more than those take to parse.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VANTREL_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  elseif(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow)
  endif()
endfunction()

# vantrel_library(<name> [ENGINE] [PUBLIC <libs...>] [PRIVATE <libs...>])
# Builds every .cpp/.h in the calling folder (not below it) into the static library
# vantrel_<name>; a folder of headers only becomes an interface library.
# PUBLIC names what the library's headers need, PRIVATE what only its sources use.
# ENGINE marks a library that must build without Qt Widgets: one of its sources fails to
# compile when Widgets reaches it through any link.
function(vantrel_library name)
  cmake_parse_arguments(ARG "ENGINE" "" "PUBLIC;PRIVATE;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(target vantrel_${name})
  vantrel_register_library(${name})
  if(NOT sources AND NOT ARG_EXTRA_SOURCES)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
    if(ARG_ENGINE AND "Qt6::Widgets" IN_LIST ARG_PUBLIC)
      message(FATAL_ERROR "${target} is an engine library and may not link Qt Widgets")
    endif()
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${target} STATIC ${sources} ${headers} ${ARG_EXTRA_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_ENGINE)
    vantrel_engine_guard(${target})
  endif()
  if(VANTREL_UNITY_LIBRARIES)
    vantrel_unity_build(${target})
  endif()
  vantrel_warnings(${target})
endfunction()

# Engine libraries never see Qt Widgets: linking Widgets defines QT_WIDGETS_LIB for every
# source of the target, and the guard source then refuses to compile.
function(vantrel_engine_guard target)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/EngineGuard.cpp")
endfunction()

# The sources of each library and each test suite are compiled in batches: CMake makes one
# source per batch that includes its files, so what they share (our headers, and above all the
# template code that GoogleTest, Qt and the standard library instantiate in every file) is
# compiled once per batch instead of once per file. That halves the compile time of the tests
# and cuts the libraries' by more, together the larger part of a cold build. The files of one
# library or suite therefore share one translation unit: two of them may not define the same
# name, even inside an anonymous namespace (name such helpers after what they are for, or put
# them in a namespace of their own). A file with options of its own (-O3, a definition) is
# compiled alone. Turn either off to rebuild one file at a time while working on it
# (-DVANTREL_UNITY_LIBRARIES=OFF, -DVANTREL_UNITY_TESTS=OFF).
option(VANTREL_UNITY_LIBRARIES "Compile the sources of each library in batches" ON)
option(VANTREL_UNITY_TESTS "Compile the sources of each test suite in batches" ON)
set(VANTREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a library or test suite compiled in batches")

# Compiles the sources of `target` in batches of VANTREL_UNITY_BATCH_SIZE.
function(vantrel_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTREL_UNITY_BATCH_SIZE})
  # A class in an anonymous namespace is what it should be; GCC only warns about it because
  # the batch includes the file.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# vantrel_test_suite(<name> LINKS <libs...> [X_SESSION <kind>] [SOUND] [RESOURCE_LOCK <locks...>])
# One GoogleTest executable per tests/ folder; each test case becomes a CTest entry.
# Discovery runs when CTest runs, so the suites are listed inside the headless session.
# X_SESSION says what each test process starts for itself before its QApplication (see
# tests/support/TestSession.h): "headless" (the default: Qt's offscreen platform), "xserver"
# (a private Xvfb), "window_manager" (Xvfb and openbox) or "tray" (Xvfb, openbox and trayer).
# Since every test process has its own X server, no X lock is needed.
# SOUND marks a suite that uses the session's one PulseAudio server (scripts/with-session):
# it holds the "pulse_audio" lock, so CTest never runs two of those tests at once.
# PLAIN_PATHS <filter> registers the suite's tests that match the GoogleTest filter once more,
# named with ".plain" after them and labelled plain_paths (one label: discovered tests take
# no list), with the hand-vectorised paths narrowed to the plain ones (VANTREL_CPU_FEATURES,
# read by a build for tests): a suite that reaches such paths also runs what a processor
# without AVX2 or SSSE3 runs.
function(vantrel_test_suite name)
  cmake_parse_arguments(ARG "SOUND" "X_SESSION;PLAIN_PATHS" "LINKS;RESOURCE_LOCK" ${ARGN})
  set(locks ${ARG_RESOURCE_LOCK})
  if(ARG_SOUND)
    list(APPEND locks pulse_audio)
  endif()
  set(lock_props "")
  if(locks)
    set(lock_props RESOURCE_LOCK "${locks}")
  endif()
  if(NOT ARG_X_SESSION)
    set(ARG_X_SESSION headless)
  endif()
  set(kinds headless headless xserver xserver window_manager windowManager tray tray)
  list(FIND kinds "${ARG_X_SESSION}" index)
  math(EXPR odd "${index} % 2")
  if(index LESS 0 OR odd)
    message(FATAL_ERROR "test_${name}: X_SESSION must be headless, xserver, window_manager or tray")
  endif()
  math(EXPR index "${index} + 1")
  list(GET kinds ${index} kind)
  set(session_source "${CMAKE_CURRENT_BINARY_DIR}/test_${name}_session.cpp")
  file(CONFIGURE OUTPUT "${session_source}" CONTENT
       "#include \"support/TestSession.h\"\nconst vantrel::test::SessionKind vantrel::test::suiteSessionKind\n    = vantrel::test::SessionKind::${kind};\n")
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  # The session source first: in batches it joins the first one instead of making one alone.
  add_executable(test_${name} "${session_source}" ${sources})
  target_link_libraries(test_${name} PRIVATE vantrel_testsupport ${ARG_LINKS})
  if(VANTREL_UNITY_TESTS)
    vantrel_unity_build(test_${name})
    # The files of VANTREL_UNITY_ALONE (tests/CMakeLists.txt) are compiled on their own.
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/tests" "${source}")
      if(relative IN_LIST VANTREL_UNITY_ALONE)
        set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  vantrel_warnings(test_${name})
  # How long CTest waits for a test, and for the listing of a suite's tests, before it gives
  # up on them. A sanitized build runs many times slower (ThreadSanitizer the most), and more
  # so on a busy machine, so its limits are longer.
  set(time_factor 1)
  if(VANTREL_SANITIZE STREQUAL "thread")
    set(time_factor 4)
  elseif(VANTREL_SANITIZE)
    set(time_factor 2)
  endif()
  math(EXPR test_timeout "120 * ${time_factor}")
  math(EXPR discovery_timeout "60 * ${time_factor}")
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES TIMEOUT ${test_timeout} LABELS ${name} ${lock_props})
  if(ARG_PLAIN_PATHS)
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES NO_PRETTY_TYPES
      DISCOVERY_TIMEOUT ${discovery_timeout}
      TEST_FILTER "${ARG_PLAIN_PATHS}"
      TEST_SUFFIX ".plain"
      PROPERTIES TIMEOUT ${test_timeout} LABELS plain_paths ENVIRONMENT VANTREL_CPU_FEATURES=plain ${lock_props})
  endif()
endfunction()
