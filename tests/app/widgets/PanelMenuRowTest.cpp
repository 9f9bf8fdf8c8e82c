/*
 * Checks a clickable menu row with a title, an icon name and an optional subtitle: its height,
 * hover fill, click area and texts. The fixture stacks one row with a long subtitle and one
 * without in a window of fixed width, and each row's action raises its own counter. Heights are
 * compared with font metrics taken at run time, so the expectations hold for whatever font is
 * installed.
 */
#include "app/widgets/PanelMenuRow.h"
#include "app/widgets/PanelStyle.h"

#include "support/XSession.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Must stay too long for one line at the row's laid-out width of 268 pixels, or the wrapping test
// loses its point.
const QString kLongSubtitle = QStringLiteral("Shortcuts, zoom, video background, webcam, audio, save folders");

class PanelMenuRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(1);
        settings_ = new PanelMenuRow(QStringLiteral("Settings…"), QStringLiteral("gearshape"), kLongSubtitle,
                                     [this] { ++settingsClicks_; });
        quit_ = new PanelMenuRow(QStringLiteral("Quit"), QStringLiteral("power"), std::nullopt,
                                 [this] { ++quitClicks_; });
        layout->addWidget(settings_);
        layout->addWidget(quit_);
        // The stretch takes up the spare height of the window, leaving the rows at the height they
        // ask for.
        layout->addStretch(1);
        window_.setFixedWidth(300);
        window_.resize(300, 220);
        ASSERT_TRUE(test::showAndWait(&window_));
    }

    QWidget window_;
    PanelMenuRow* settings_ = nullptr;
    PanelMenuRow* quit_ = nullptr;
    int settingsClicks_ = 0;
    int quitClicks_ = 0;
};

TEST_F(PanelMenuRowTest, ARowWithoutSubtitleIsOneLinePlusTenPixels)
{
    const int line = QFontMetrics(PanelStyle::bodyFont()).height();
    EXPECT_EQ(quit_->sizeHint().height(), line + 10);
    // With no subtitle there is nothing to wrap, so even a narrow width gives the same height.
    EXPECT_EQ(quit_->heightForWidth(120), line + 10);
    EXPECT_EQ(quit_->height(), line + 10);
}

TEST_F(PanelMenuRowTest, ALongSubtitleWrapsInsteadOfBeingCut)
{
    const int line = QFontMetrics(PanelStyle::bodyFont()).height();
    const int captionLine = QFontMetrics(PanelStyle::captionFont()).height();
    const int wide = settings_->heightForWidth(2000);
    // With a 17 pixel title line and a 13 pixel caption line this is 17 + 1 + 13 + 10 = 41, give
    // or take one pixel.
    EXPECT_NEAR(wide, line + 1 + captionLine + 10, 1); // one subtitle line (with its leading)
    // 268 is the 300 pixel window less its two 16 pixel margins.
    EXPECT_GT(settings_->heightForWidth(268), wide);
    EXPECT_GT(settings_->heightForWidth(150), settings_->heightForWidth(268));
    // Laid out in the panel, the row is as high as its wrapped text needs.
    EXPECT_EQ(settings_->height(), settings_->heightForWidth(settings_->width()));
}

TEST_F(PanelMenuRowTest, HighlightShowsOnlyWhileThePointerIsOver)
{
    // Parks the pointer in the margin first, since it may already rest on a row when the window
    // opens.
    test::moveTo(&window_, QPoint(2, 2));
    EXPECT_FALSE(quit_->isHovering());
    EXPECT_EQ(quit_->backgroundColor().alpha(), 0);

    test::moveTo(quit_, quit_->rect().center());
    EXPECT_TRUE(quit_->isHovering());
    EXPECT_EQ(quit_->backgroundColor(), PanelStyle::withAlpha(PanelStyle::primary(), 0.09));

    test::moveTo(&window_, QPoint(2, 2));
    EXPECT_FALSE(quit_->isHovering());
    EXPECT_EQ(quit_->backgroundColor().alpha(), 0);
}

TEST_F(PanelMenuRowTest, AClickAnywhereInTheRowRunsTheActionOnce)
{
    test::clickIn(quit_, QPoint(quit_->width() - 12, quit_->height() / 2)); // the empty space after the title
    EXPECT_EQ(quitClicks_, 1);
    test::clickIn(settings_, QPoint(settings_->width() / 2, settings_->height() - 4)); // on the subtitle
    EXPECT_EQ(settingsClicks_, 1);
    // The second click must leave the other row's counter alone.
    EXPECT_EQ(quitClicks_, 1);
}

TEST_F(PanelMenuRowTest, KeepsItsTexts)
{
    EXPECT_EQ(settings_->title(), QStringLiteral("Settings…"));
    EXPECT_EQ(settings_->systemImage(), QStringLiteral("gearshape"));
    EXPECT_EQ(settings_->subtitle(), kLongSubtitle);
    EXPECT_EQ(quit_->subtitle(), std::nullopt);
    // An ampersand is text, not a keyboard mnemonic.
    PanelMenuRow row(QStringLiteral("Save & quit"), QStringLiteral("power"));
    EXPECT_EQ(row.title(), QStringLiteral("Save & quit"));
    // Qt buttons turn an ampersand in their text into a shortcut, so an empty shortcut shows the
    // title was not read that way.
    EXPECT_TRUE(row.shortcut().isEmpty());
}

} // namespace
