/*
 * Reads and writes the selected tab in the user defaults and signals when it changes. Setters only
 * write to the store; tabChanged() comes from onDefaultsChanged(), so changes made elsewhere take
 * the same path. tab_ holds the last announced tab, for comparison only.
 */
#include "app/PanelTabWatcher.h"

#include "platform/UserDefaults.h"

namespace vantrel {
namespace {

PanelTab storedTab(const UserDefaults* defaults)
{
    // Only a stored "capture" picks the capture tab; anything else falls back to record.
    const auto stored = defaults ? defaults->string(QString::fromLatin1(PanelTab::kDefaultsKey)) : std::nullopt;
    return stored ? PanelTab::fromRawValue(*stored).value_or(PanelTab::record) : PanelTab(PanelTab::record);
}

} // namespace

PanelTabWatcher::PanelTabWatcher(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(&defaults), tab_(storedTab(&defaults))
{
    connect(defaults_, &UserDefaults::changed, this, &PanelTabWatcher::onDefaultsChanged);
}

PanelTabWatcher::~PanelTabWatcher() = default;

PanelTab PanelTabWatcher::tab() const
{
    // Read afresh from the store, so it can be newer than tab_ until the change signal is handled.
    return storedTab(defaults_);
}

void PanelTabWatcher::setTab(PanelTab tab)
{
    if (defaults_)
        defaults_->set(QString::fromLatin1(PanelTab::kDefaultsKey), tab.rawValue());
}

QString PanelTabWatcher::rawTab() const
{
    return tab().rawValue();
}

void PanelTabWatcher::setRawTab(const QString& raw)
{
    // Unknown text is ignored and leaves the stored tab as it was.
    if (auto tab = PanelTab::fromRawValue(raw))
        setTab(*tab);
}

void PanelTabWatcher::onDefaultsChanged(const QString& key)
{
    if (key != QLatin1String(PanelTab::kDefaultsKey))
        return;
    const PanelTab now = storedTab(defaults_);
    // Different stored text can mean the same tab: replacing "record" with an unknown word still
    // gives record, so nothing is emitted.
    if (now == tab_)
        return;
    tab_ = now;
    emit tabChanged();
}

} // namespace vantrel

#include "moc_PanelTabWatcher.cpp"
