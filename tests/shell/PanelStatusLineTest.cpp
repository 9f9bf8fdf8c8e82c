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

// The status with a line break in place of the space before `name`.
QString brokenBefore(const QString& status, const QString& name)
{
    QString shown = status;
    shown[status.indexOf(name) - 1] = QLatin1Char('\n');
    return shown;
}

struct StatusLineCase {
    const char* name;
    QString status;
    QString fileName;
    QString shown;
    int lines;
};

void PrintTo(const StatusLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelStatusLineCases : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(PanelStatusLineCases, ShowsTheWholeStatusBreakingBeforeTheNameWhenItWraps)
{
    const StatusLineCase& c = GetParam();
    StatusLineHost host;
    host.line->setStatus(c.status, c.fileName);
    ASSERT_TRUE(host.show());

    EXPECT_EQ(host.line->status(), c.status);
    EXPECT_EQ(host.line->accessibleName(), c.status);
    EXPECT_EQ(host.line->text(), c.shown);
    EXPECT_TRUE(host.line->toolTip().isEmpty());
    if (c.lines == 1)
        EXPECT_EQ(host.lines(), 1) << host.line->text().toStdString();
    else
        EXPECT_GE(host.lines(), c.lines) << host.line->text().toStdString();
    // Every line it takes holds the whole of what it shows: nothing is cut off below.
    EXPECT_GE(host.line->height(), host.line->heightForWidth(host.line->width()));
}

const QString savedStatus = QStringLiteral("Saved: ") + savedName + QStringLiteral(" — 00:05 · 2 clicks");
const QString longFailure = QStringLiteral(
    "Recording failed — the disk holding the videos folder is full, free some space and record again");
const QString nameLast =
    QStringLiteral("No picture arrived — the recording has audio only, and the microphone was muted all along: ")
    + savedName;
// A name with what follows it wider than the line: that part wraps too, where its words allow.
const QString longName = QStringLiteral("a-screen-recording-of-the-whole-quarterly-review-meeting.mp4");
const QString longNameStatus = QStringLiteral("Saved: ") + longName + QStringLiteral(" — 01:02:05 · 1234 clicks");

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelStatusLineCases,
    ::testing::Values(
        StatusLineCase{"short", QStringLiteral("Saving…"), {}, QStringLiteral("Saving…"), 1},
        StatusLineCase{"saved_name_fits", QStringLiteral("Saved: a.mp4 — 00:05 · 2 clicks"), QStringLiteral("a.mp4"),
                       QStringLiteral("Saved: a.mp4 — 00:05 · 2 clicks"), 1},
        StatusLineCase{"saved_long_name", savedStatus, savedName, brokenBefore(savedStatus, savedName), 2},
        StatusLineCase{"name_and_what_follows_wrap", longNameStatus, longName, brokenBefore(longNameStatus, longName),
                       3},
        StatusLineCase{"long_without_a_name", longFailure, {}, longFailure, 2},
        StatusLineCase{"name_not_in_the_status", longFailure, savedName, longFailure, 2},
        StatusLineCase{"name_last", nameLast, savedName, brokenBefore(nameLast, savedName), 2},
        StatusLineCase{"name_first",
                       savedName + QStringLiteral(" could not be saved: the disk is full, free some space"), savedName,
                       savedName + QStringLiteral(" could not be saved: the disk is full, free some space"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The line fits again as its width changes: wider, the whole status shows on one line.
TEST(PanelStatusLine, ShowsTheStatusOnOneLineOnceTheLineIsWideEnough)
{
    StatusLineHost host;
    host.line->setStatus(savedStatus, savedName);
    ASSERT_TRUE(host.show());
    ASSERT_EQ(host.line->text(), brokenBefore(savedStatus, savedName));

    host.line->setFixedWidth(QFontMetrics(host.line->font()).horizontalAdvance(savedStatus) + 20);
    EXPECT_EQ(host.line->text(), savedStatus);
    EXPECT_EQ(host.lines(), 1);
}
