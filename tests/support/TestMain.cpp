// Shared main for every suite. Each test process gets a private session of the kind its
// suite declared (see TestSession.h): its own home folder and, where the suite needs one,
// its own X server, so suites run side by side without sharing a pointer, a keyboard, key
// grabs or a clipboard. A QApplication exists for the whole run, so widgets, timers and
// queued calls work.
#include "core/BackgroundWork.h"
#include "platform/FontSubstitutes.h"
#include "support/TestSession.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    vantrel::test::TestSession session;
    // Listing the tests (CTest's discovery) needs no desktop.
    const auto kind = ::testing::GTEST_FLAG(list_tests) ? vantrel::test::SessionKind::headless
                                                        : vantrel::test::suiteSessionKind;
    if (!session.start(kind))
        return 1;
    QStandardPaths::setTestModeEnabled(true);
    // The program's typeface stand-ins, so that widgets draw in the faces the app shows.
    if (auto fonts = vantrel::FontSubstitutes::install(); !fonts) {
        fprintf(stderr, "the typeface stand-ins cannot be installed: %s\n", qPrintable(fonts.error()));
        return 1;
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        status = RUN_ALL_TESTS();
    }
    session.stop();
    // As the program ends: a test whose quit gave up on work leaves it to _exit().
    return vantrel::endOfMain(status);
}
