#pragma once

#include "app/PanelTab.h"

#include <QObject>
#include <QPointer>

namespace vantrel {

class UserDefaults;

// Follows the stored tab ("panel.tab") of the standard user defaults, so that the control
// panel shows the tab the last writer chose at once, whoever wrote it. Emits tabChanged
// each time the tab that PanelTab::current() gives changes; writes that leave it as it
// was (for example "record" over an absent value) emit nothing. Main thread only.
class PanelTabWatcher final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rawTab READ rawTab WRITE setRawTab NOTIFY tabChanged)
public:
    // Watches the standard user defaults as they are when the watcher is made.
    explicit PanelTabWatcher(QObject* parent = nullptr);
    ~PanelTabWatcher() override;

    PanelTab tab() const;
    // Stores the tab (PanelTab::setCurrent); tabChanged follows when it differs.
    void setTab(PanelTab tab);

    QString rawTab() const;
    // Stores `raw` as the tab when it is "record" or "capture"; other text is ignored.
    void setRawTab(const QString& raw);

signals:
    void tabChanged();

private:
    void onDefaultsChanged(const QString& key);

    QPointer<UserDefaults> defaults_;
    PanelTab tab_;
};

} // namespace vantrel
