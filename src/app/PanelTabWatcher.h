#pragma once

#include "app/PanelTab.h"

#include <QObject>
#include <QPointer>

namespace vantrel {

class UserDefaults;

// The owner of the stored tab ("panel.tab") in one store: everyone who reads or writes the
// tab goes through it, and it follows the key so that the control panel shows the tab the
// last writer chose at once, whoever wrote it. Emits tabChanged each time the tab changes;
// writes that leave it as it was (for example "record" over an absent value) emit
// nothing. Main thread only.
class PanelTabWatcher final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rawTab READ rawTab WRITE setRawTab NOTIFY tabChanged)
public:
    // Over `defaults`, which must outlive the watcher.
    explicit PanelTabWatcher(UserDefaults& defaults, QObject* parent = nullptr);
    ~PanelTabWatcher() override;

    // The stored tab, read on demand: capture exactly when the stored value is the text
    // "capture"; record in every other case (no value, "record", any other text, a value
    // of another kind).
    PanelTab tab() const;
    // Stores the tab's raw value as text; tabChanged follows when it differs.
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
