#include "support/desktop/AccessibleApp.h"

#include "support/XSession.h"

#include <QJsonDocument>

namespace vantrel::test {

::testing::AssertionResult AccessibleApp::startBus()
{
    if (!app.isValid())
        return ::testing::AssertionFailure() << "no temporary home for the program";
    if (!bus.start())
        return ::testing::AssertionFailure() << bus.error().toStdString();
    app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Qt puts its widgets on the accessibility bus only when asked to.
    app.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AccessibleApp::launch(const QJsonObject& defaults, int limitMs)
{
    QJsonObject stored{{"onboarding.completed", QJsonObject{{"type", "bool"}, {"value", true}}}};
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QJsonValue value = it.value();
        // An object is an entry with its type already given, e.g. {"type": "data", "value": …}.
        if (value.isObject()) {
            stored.insert(it.key(), value);
            continue;
        }
        const QString type = value.isBool() ? QStringLiteral("bool") : QStringLiteral("string");
        stored.insert(it.key(), QJsonObject{{"type", type}, {"value", value}});
    }
    if (!app.storeDefaults(QJsonDocument(stored).toJson()))
        return ::testing::AssertionFailure() << "the defaults could not be stored";
    if (!app.start())
        return ::testing::AssertionFailure() << app.log().toStdString();
    xdotool({"mousemove", "600", "400"});
    if (!tree.connect(bus.connection()))
        return ::testing::AssertionFailure() << tree.error().toStdString();
    const auto found = tree.waitForApplication(app.processId(), limitMs);
    if (!found)
        return ::testing::AssertionFailure() << "the program never showed up on the accessibility bus";
    root = *found;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AccessibleApp::clickOn(const AccessibleElement& element, int button) const
{
    const QRect box = tree.extents(element.node);
    if (box.isEmpty())
        return ::testing::AssertionFailure() << element.name.toStdString() << " has no place on screen";
    return clickAt(box.center(), button);
}

::testing::AssertionResult AccessibleApp::clickButton(const QString& name, int limitMs) const
{
    const auto button = tree.waitFor(
        root, [&](const AccessibleElement& e) { return e.role == "push button" && e.name == name; }, limitMs);
    if (!button)
        return ::testing::AssertionFailure() << "no button " << name.toStdString() << " shows";
    return clickOn(*button);
}

} // namespace vantrel::test
