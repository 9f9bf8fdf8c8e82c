#include "shell/PanelStatusLine.h"

#include "app/widgets/PanelStyle.h"

#include <QFontMetrics>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString savedName = QStringLiteral("recording-2026-12-15_18-34-13.mp4");

// The line as the panel holds it: the panel's width and caption font, in a shown window
// that lays it out.
struct StatusLineHost {
    QWidget window;
    PanelStatusLine* line = new PanelStatusLine(&window);

    StatusLineHost()
    {
        auto* column = new QVBoxLayout(&window);
        column->setSizeConstraint(QLayout::SetFixedSize);
        column->addWidget(line);
        line->setFixedWidth(300);
        line->setFont(PanelStyle::captionFont());
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window, 10000);
    }
    // The lines it takes in the laid-out window.
    int lines() const
    {
        QCoreApplication::processEvents();
        return qRound(double(line->height()) / QFontMetrics(line->font()).lineSpacing());
    }
};

} // namespace

struct StatusLineCase {
    const char* name;
    QString status;
    QString fileName;
    bool shortened;
    int lines;
};

void PrintTo(const StatusLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelStatusLineCases : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(PanelStatusLineCases, KeepsToOneLineByShorteningTheNameOrWrapsTheWholeStatus)
{
    const StatusLineCase& c = GetParam();
    StatusLineHost host;
    host.line->setStatus(c.status, c.fileName);
    ASSERT_TRUE(host.show());

    EXPECT_EQ(host.line->status(), c.status);
    EXPECT_EQ(host.line->accessibleName(), c.status);
    EXPECT_EQ(host.line->isShortened(), c.shortened) << host.line->text().toStdString();
    if (c.lines == 1)
        EXPECT_EQ(host.lines(), 1) << host.line->text().toStdString();
    else
        EXPECT_GE(host.lines(), 2) << host.line->text().toStdString();
    if (!c.shortened) {
        EXPECT_EQ(host.line->text(), c.status);
        EXPECT_TRUE(host.line->toolTip().isEmpty());
        return;
    }
    // What surrounds the name stays whole; the name keeps its start and its end.
    const QString shown = host.line->text();
    const qsizetype at = c.status.indexOf(c.fileName);
    const QString before = c.status.left(at);
    const QString after = c.status.mid(at + c.fileName.size());
    EXPECT_TRUE(shown.startsWith(before + c.fileName.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.fileName.right(3) + after)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(host.line->font()).horizontalAdvance(shown), host.line->contentsRect().width());
    EXPECT_EQ(host.line->toolTip(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelStatusLineCases,
    ::testing::Values(
        StatusLineCase{"short", QStringLiteral("Saving…"), {}, false, 1},
        StatusLineCase{"saved_name_fits", QStringLiteral("Saved: a.mp4 — 00:05 · 2 clicks"), QStringLiteral("a.mp4"),
                       false, 1},
        StatusLineCase{"saved_long_name", QStringLiteral("Saved: ") + savedName + QStringLiteral(" — 00:05 · 2 clicks"),
                       savedName, true, 1},
        // A failure's reason is read whole: it wraps.
        StatusLineCase{"long_without_a_name",
                       QStringLiteral("Recording failed — the disk holding the videos folder is full, free some space "
                                      "and record again"),
                       {},
                       false,
                       2},
        StatusLineCase{"name_not_in_the_status",
                       QStringLiteral("Recording failed — the disk holding the videos folder is full, free some space "
                                      "and record again"),
                       savedName, false, 2},
        // Even a name cut to a few letters leaves no room: the whole status wraps.
        StatusLineCase{"no_room_for_the_name",
                       QStringLiteral("No picture arrived — the recording has audio only, and the microphone was "
                                      "muted all along: ")
                           + savedName,
                       savedName, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The line fits again as its width changes: wider, the whole name shows on one line.
TEST(PanelStatusLine, ShowsTheWholeNameOnceTheLineIsWideEnough)
{
    StatusLineHost host;
    const QString status = QStringLiteral("Saved: ") + savedName + QStringLiteral(" — 00:05 · 2 clicks");
    host.line->setStatus(status, savedName);
    ASSERT_TRUE(host.show());
    ASSERT_TRUE(host.line->isShortened());

    host.line->setFixedWidth(QFontMetrics(host.line->font()).horizontalAdvance(status) + 20);
    EXPECT_FALSE(host.line->isShortened());
    EXPECT_EQ(host.line->text(), status);
    EXPECT_EQ(host.lines(), 1);
    EXPECT_TRUE(host.line->toolTip().isEmpty());
}
