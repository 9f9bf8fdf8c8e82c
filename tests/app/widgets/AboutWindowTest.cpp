/*
 * Checks AboutWindow, which builds a LicenseView on the first present() and shows that same one
 * afterwards, together with the view's buttons. The fixture routes mailto links to a catcher
 * object, so feedback clicks end up as a list of URLs to compare. Showing, moving and focusing a
 * window finish only when the window system answers, so the tests wait before they judge, and
 * focus is checked only in an X11 session. The moc include at the end is needed because a class
 * with Q_OBJECT is defined in a .cpp file.
 */
#include "app/widgets/LicenseView.h"
#include "app/widgets/AboutWindow.h"

#include "support/XSession.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Receives the URLs the application asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by the name given in SetUp(), so renaming it breaks the tests
    // without a compile error.
    void open(const QUrl& url) { urls << url; }
};

class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher_, "open"); }
    // The handler is registered for the whole process. TearDown() runs before catcher_ is
    // destroyed, so no later link goes to a dead object.
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    static int visibleLicenseViews()
    {
        int n = 0;
        // Goes through the application's top-level widgets instead of asking the controller, so a
        // second window that the controller does not point to is found as well.
        for (QWidget* w : QApplication::topLevelWidgets())
            n += (qobject_cast<LicenseView*>(w) && w->isVisible()) ? 1 : 0;
        return n;
    }

    bool waitActive(QWidget* w)
    {
        // Focus arrives asynchronously, so this polls for up to 20 seconds and returns false on
        // timeout. Show the widget first: until then its windowHandle() may be null, which equals
        // the null focusWindow() of an application without focus.
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 20000);
    }

    UrlCatcher catcher_;
    AboutWindow controller_{QStringLiteral("feedback@example.org")};
};

TEST_F(AboutWindowTest, PresentingTwiceShowsOneWindowInFront)
{
    // Nothing is built before the first present().
    EXPECT_EQ(controller_.window(), nullptr);
    controller_.present(QStringLiteral("1.4.0"));
    QWidget* first = controller_.window();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Licence"));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(first->width(), LicenseView::kWidth);
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "not resizable";
    if (test::onX11()) {
        EXPECT_TRUE(waitActive(first));
    }

    // A different version number makes it visible whether the view was rebuilt or reused.
    controller_.present(QStringLiteral("9.9.9"));
    EXPECT_EQ(controller_.window(), first);
    EXPECT_EQ(visibleLicenseViews(), 1);
    // Built once: a later version is not used.
    EXPECT_EQ(static_cast<LicenseView*>(first)->version(), QStringLiteral("1.4.0"));
}

TEST_F(AboutWindowTest, PresentingHidesTheActivePanel)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    QWidget panel;
    panel.setGeometry(200, 200, 300, 200);
    // The panel has to be the active window by now, since that is the one present() is expected to
    // hide.
    ASSERT_TRUE(test::activateAndWait(&panel));

    controller_.present(QStringLiteral("1.0"));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(controller_.window()->isVisible());
    EXPECT_TRUE(waitActive(controller_.window()));
}

TEST_F(AboutWindowTest, CloseAndTheTitleBarButtonOnlyHideTheWindow)
{
    controller_.present(QStringLiteral("1.0"));
    auto* view = static_cast<LicenseView*>(controller_.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Moves the window away from where it opened, so that placing it anew on a later present()
    // would show as a different position.
    const QPoint target = view->pos() + QPoint(40, 30);
    view->move(target);
    // Placed once the server has moved the window and Qt has heard back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pos() == target && test::shownOnScreen(view); }, 20000));
    const QPoint placed = view->pos();

    view->closeButton()->click();
    EXPECT_FALSE(view->isVisible());
    controller_.present(QStringLiteral("1.0"));
    // The same pointer and the same position together show that the window was hidden and not
    // destroyed and rebuilt.
    ASSERT_EQ(controller_.window(), view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->pos(), placed);

    view->close(); // what the title-bar button does
    EXPECT_FALSE(view->isVisible());
    controller_.present(QStringLiteral("1.0"));
    ASSERT_EQ(controller_.window(), view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->pos(), placed);
}

TEST_F(AboutWindowTest, ReturnRunsClose)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    controller_.present(QStringLiteral("1.0"));
    auto* view = static_cast<LicenseView*>(controller_.window());
    ASSERT_TRUE(waitActive(view));
    EXPECT_TRUE(view->closeButton()->isDefault());
    // Also with the focus on the other button.
    view->sendFeedbackButton()->setFocus();
    // Return goes to the focused feedback button but has to run Close: the window hides, and no
    // URL is caught, as a press of the feedback button would have added one.
    QTest::keyClick(view->sendFeedbackButton(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(catcher_.urls.isEmpty());
}

TEST_F(AboutWindowTest, FeedbackOpensANewMessageToTheAuthor)
{
    const QUrl expected(QStringLiteral("mailto:feedback@example.org?subject=Vantrel"));
    EXPECT_EQ(LicenseView::feedbackUrl(QStringLiteral("feedback@example.org")), expected);

    controller_.present(QStringLiteral("1.0"));
    auto* view = static_cast<LicenseView*>(controller_.window());
    EXPECT_EQ(view->emailButton()->text(), QStringLiteral("feedback@example.org"));
    EXPECT_TRUE(view->emailButton()->isEnabled());
    EXPECT_TRUE(view->sendFeedbackButton()->isEnabled());
    view->sendFeedbackButton()->click();
    view->emailButton()->click();
    // Stops the test if a click opened nothing, because the entries are read by index next.
    ASSERT_EQ(catcher_.urls.size(), 2);
    EXPECT_EQ(catcher_.urls[0], expected);
    EXPECT_EQ(catcher_.urls[1], expected);
    EXPECT_EQ(view->emailButton()->toolTip(), QStringLiteral("Email the author"));
    EXPECT_TRUE(view->isVisible()) << "sending feedback leaves the window open";
}

// A build without a feedback address offers no address that cannot receive mail: the
// address row and "Send feedback" are disabled, say why, open nothing, and the address row
// is not drawn as a live link.
TEST_F(AboutWindowTest, WithoutAFeedbackAddressBothWaysToWriteAreDisabledAndSayWhy)
{
    // An address made of spaces counts as none, just like an empty one.
    for (const QString& address : {QString(), QStringLiteral("   ")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(LicenseView::feedbackUrl(address).isValid());
        // Built directly and never shown, since the controller of the fixture already has an
        // address.
        LicenseView view(QStringLiteral("1.0"), address, {});
        const QString why = QStringLiteral("No feedback address is set up in this build.");
        for (QPushButton* button : {view.emailButton(), view.sendFeedbackButton()}) {
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->toolTip(), why);
        }
        EXPECT_EQ(view.emailButton()->text(), QStringLiteral("Not set up"));
        EXPECT_FALSE(view.emailButton()->font().underline());
        const QPalette palette = view.emailButton()->palette();
        // The disabled text colour has to equal the application's own for this button, so no link
        // colour remains.
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText),
                  QApplication::palette(view.emailButton()).color(QPalette::Disabled, QPalette::ButtonText));
        // click() does nothing on a disabled button, so neither call may reach the catcher.
        view.emailButton()->click();
        view.sendFeedbackButton()->click();
        EXPECT_TRUE(catcher_.urls.isEmpty());
    }
}

TEST(AboutWindowVersionTest, WithoutTheBundledResourceFallsBackToTheApplicationVersion)
{
    // The information resource is linked into the application only, not into this test.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.1"));
    EXPECT_EQ(AboutWindow::bundledVersion(), QStringLiteral("2.3.1"));
    // With the application version empty as well, a question mark is the last resort.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AboutWindow::bundledVersion(), QStringLiteral("?"));
    // The version is global to the process, so later tests need the old one back. The checks above
    // are EXPECT and not ASSERT, so a failure still reaches this line.
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace

#include "AboutWindowTest.moc"
