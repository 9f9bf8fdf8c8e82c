#pragma once

#include "library/LibraryHosts.h"
#include "tray/ShotItem.h"
#include "tray/engine/ShotSource.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace vantrel {

// The stitch tray's state: the shots in stitching order and the selected one. Every change
// of the shots is announced once with shotsChanged(), so the library's badges and the
// screenshot coordinator's tray count follow it. Source paths are kept in clean absolute form
// and compared in it, so a shot added as "a/./b.png" is counted and removed as "a/b.png".
// Main thread only.
class ShotTrayModel final : public ShotTrayHost {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::ShotItem> shots READ shots NOTIFY shotsChanged)
    Q_PROPERTY(std::optional<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    explicit ShotTrayModel(QObject* parent = nullptr);
    ~ShotTrayModel() override;

    const QList<ShotItem>& shots() const { return shots_; }
    const std::optional<QUuid>& selection() const { return selection_; }
    // Selects that shot, or none; an id no shot has changes nothing.
    void setSelection(const std::optional<QUuid>& id);

    // Appends one new shot per source, in order, in one change; sources without pixels are
    // left out. When nothing was selected the first new shot becomes the selection.
    void add(const QList<ShotSource>& sources);

    // ShotTrayHost
    QHash<QString, int> sourceCounts() const override;
    int removeAll(const QString& sourcePath) override;
    void addShotAndSelect(const QImage& image, const QString& sourcePath) override;
    void decodeImage(const QString& path, DecodeDone done) override;

signals:
    void selectionChanged();

private:
    void setSelectionValue(std::optional<QUuid> id);

    QList<ShotItem> shots_;
    std::optional<QUuid> selection_;
};

} // namespace vantrel
