// The session bus's probe at launch: a bus that takes a connection and never answers is told
// apart, within its limit, from one that answers and from one that cannot be reached, over
// the address forms the desktop hands out; and only a silent bus is set aside.
#include "platform/SessionBus.h"

#include "support/desktop/DesktopBus.h"
#include "support/desktop/SilentBus.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using vantrel::test::PrivateSessionBus;
using vantrel::test::SilentBus;

namespace {

using namespace std::chrono_literals;

// The probe's limit in these tests: a silent bus costs it whole, a live one a moment.
constexpr auto limit = 1500ms;

QString addressWithoutPath(const QString& address)
{
    return address.section(QLatin1Char('='), 1);
}

} // namespace

TEST(SessionBusProbe, TellsALiveBusASilentOneAndNoneApart)
{
    PrivateSessionBus live;
    ASSERT_TRUE(live.start()) << live.error().toStdString();
    SilentBus silent;
    ASSERT_TRUE(silent.isListening());
    QTemporaryDir empty;
    const QString livePath = addressWithoutPath(live.address().section(QLatin1Char(','), 0, 0));
    // The live bus's socket path with its slashes escaped, as some desktops write it.
    QString escaped = livePath;
    escaped.replace(QLatin1Char('/'), QStringLiteral("%2f"));

    const struct {
        const char* what;
        QString address;
        SessionBus::Answer answer;
    } cases[] = {
        {"a live bus", live.address(), SessionBus::Answer::answers},
        {"a live bus, escaped path", QStringLiteral("unix:path=") + escaped, SessionBus::Answer::answers},
        {"a live bus after a dead one", QStringLiteral("unix:path=") + livePath + QStringLiteral(";unix:path=/nowhere"),
         SessionBus::Answer::answers},
        {"a silent bus", silent.address(), SessionBus::Answer::silent},
        {"no socket there", QStringLiteral("unix:path=") + empty.filePath(QStringLiteral("bus")),
         SessionBus::Answer::unreached},
        {"an unknown transport", QStringLiteral("launchd:env=X"), SessionBus::Answer::unreached},
        {"no transport", QStringLiteral("path=/x"), SessionBus::Answer::unreached},
        {"a unix address without a path", QStringLiteral("unix:guid=1234"), SessionBus::Answer::unreached},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionBus::probe(c.address, limit), c.answer) << c.what;
}

TEST(SessionBusProbe, OnlyASilentBusIsSetAsideAndThenNoConnectionWaits)
{
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", before); });

    PrivateSessionBus live;
    ASSERT_TRUE(live.start()) << live.error().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", live.address().toUtf8());
    EXPECT_FALSE(SessionBus::setAsideIfSilent(limit).has_value());
    EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), live.address());

    SilentBus silent;
    qputenv("DBUS_SESSION_BUS_ADDRESS", silent.address().toUtf8());
    EXPECT_EQ(SessionBus::setAsideIfSilent(limit), silent.address());
    const QString setAside = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_NE(setAside, silent.address());
    // What the process's bus address now says reaches no bus, at once.
    EXPECT_EQ(SessionBus::probe(setAside, limit), SessionBus::Answer::unreached);
}
