# Precompiled headers: three shared headers (engine, widgets, tests), each compiled once and
# reused by every target of that kind (REUSE_FROM), so the Qt, standard-library and test
# headers that nearly every source includes are parsed three times per build instead of once
# per source.
#
# A target gets the largest header it can use without seeing more than it links: the tests
# one when it links GoogleTest and QtTest, the widgets one when Qt Widgets reaches it, the
# engine one when Qt Gui does, none otherwise. So an engine library still cannot name a widget
# it does not link, and the engine guard keeps working.
#
# All of our targets compile with the same flags (vantrel_warnings), which GCC needs to accept
# a header precompiled for another target; -Winvalid-pch (added by CMake) says when it does not.
option(VANTREL_PCH "Precompile the headers most sources include" ON)

set(VANTREL_PCH_ENGINE_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected> <functional>
  <limits> <map> <memory> <mutex> <optional> <string> <thread> <utility> <vector>
  <nlohmann/json.hpp>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QLoggingCategory> <QMetaObject> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl>
  <QColor> <QGuiApplication> <QImage> <QPainter> <QPainterPath> <QPointF> <QRectF> <QScreen>
  <QWindow>)
set(VANTREL_PCH_WIDGETS_HEADERS
  ${VANTREL_PCH_ENGINE_HEADERS}
  <QAbstractButton> <QApplication> <QHBoxLayout> <QKeyEvent> <QLabel> <QMouseEvent>
  <QPushButton> <QToolButton> <QVBoxLayout> <QWidget>)
set(VANTREL_PCH_TESTS_HEADERS
  ${VANTREL_PCH_WIDGETS_HEADERS}
  <gtest/gtest.h> <gmock/gmock.h> <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# Options every target that shares a precompiled header gets, the header's own target included.
function(_vantrel_pch_options target kind)
  # ccache hands the precompiled header to the preprocessed source only with this.
  target_compile_options(${target} PRIVATE -fpch-preprocess)
  # PulseAudio's flags define _REENTRANT for the targets that link it, and GCC refuses a header
  # precompiled without it; glibc has long ignored it (g++ selects a newer POSIX level anyway).
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(kind STREQUAL "tests")
    # QtTest reads QT_NETWORK_LIB, which only the test targets that link Qt Network define,
    # and GCC refuses a shared header when it differs; it only adds QTest::toString for
    # network types, which no test uses.
    target_compile_options(${target} PRIVATE -UQT_NETWORK_LIB)
  endif()
endfunction()

function(_vantrel_pch_producer kind)
  set(target vantrel_pch_${kind})
  set(source "${CMAKE_BINARY_DIR}/vantrel_pch/${kind}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header of the ${kind} targets.\n")
  add_library(${target} OBJECT "${source}")
  target_link_libraries(${target} PRIVATE ${ARGN})
  string(TOUPPER ${kind} upper)
  target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_${upper}_HEADERS})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  _vantrel_pch_options(${target} ${kind})
  vantrel_warnings(${target} NO_PCH)
endfunction()

# Everything `target` links, its own links and what they pass on, by name.
function(_vantrel_link_closure target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND queue ${passed})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# vantrel_forbid_in_closure(<target> <forbidden...>)
# Fails configuration when anything `target` links, directly or through what its links pass
# on, is one of `forbidden`. Call it after every target exists (the end of the top-level
# CMakeLists), so that links added later in other folders count too.
function(vantrel_forbid_in_closure target)
  _vantrel_link_closure(${target} links)
  foreach(forbidden IN LISTS ARGN)
    if(forbidden IN_LIST links)
      message(FATAL_ERROR "${target} must not link ${forbidden}, but its link closure holds it: ${links}")
    endif()
  endforeach()
endfunction()

# Called once at the end of the top-level CMakeLists: gives each target registered by
# vantrel_warnings the header of its kind.
function(vantrel_precompile_headers)
  if(NOT VANTREL_PCH)
    return()
  endif()
  _vantrel_pch_producer(engine Qt6::Core Qt6::Gui nlohmann_json::nlohmann_json)
  _vantrel_pch_producer(widgets Qt6::Widgets nlohmann_json::nlohmann_json)
  if(VANTREL_BUILD_TESTS)
    _vantrel_pch_producer(tests Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  endif()

  get_property(targets GLOBAL PROPERTY VANTREL_PCH_TARGETS)
  foreach(target IN LISTS targets)
    _vantrel_link_closure(${target} links)
    if(VANTREL_BUILD_TESTS AND "GTest::gtest" IN_LIST links AND "Qt6::Test" IN_LIST links
       AND "Qt6::Widgets" IN_LIST links)
      set(kind tests)
    elseif("Qt6::Widgets" IN_LIST links)
      set(kind widgets)
    elseif("Qt6::Gui" IN_LIST links)
      set(kind engine)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM vantrel_pch_${kind})
    _vantrel_pch_options(${target} ${kind})
  endforeach()
endfunction()
