#include "app/PanelTabWatcher.h"

#include "platform/UserDefaults.h"

namespace vantrel {

PanelTabWatcher::PanelTabWatcher(QObject* parent)
    : QObject(parent), defaults_(&UserDefaults::standard()), tab_(PanelTab::current())
{
    connect(defaults_, &UserDefaults::changed, this, &PanelTabWatcher::onDefaultsChanged);
}

PanelTabWatcher::~PanelTabWatcher() = default;

PanelTab PanelTabWatcher::tab() const
{
    return tab_;
}

void PanelTabWatcher::setTab(PanelTab tab)
{
    PanelTab::setCurrent(tab);
}

QString PanelTabWatcher::rawTab() const
{
    return tab_.rawValue();
}

void PanelTabWatcher::setRawTab(const QString& raw)
{
    if (auto tab = PanelTab::fromRawValue(raw))
        setTab(*tab);
}

void PanelTabWatcher::onDefaultsChanged(const QString& key)
{
    if (key != QLatin1String(PanelTab::kDefaultsKey))
        return;
    const PanelTab now = PanelTab::current();
    if (now == tab_)
        return;
    tab_ = now;
    emit tabChanged();
}

} // namespace vantrel
