#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace vantrel {

class PreviewModel;
class VideoLibraryModel;

// The drop target of the timeline: movie files dragged from the file manager or from the
// editor's library panel (both arrive as local file URLs, text/uri-list) are put on the
// timeline at the slot under the pointer, through the recordings library so that it reports
// its own failures. While a drag hovers, the slot is published as the insertion index, where
// the timeline draws its caret. Installed on the timeline's content widget, whose x is the
// timeline's. Main thread only.
class TimelineDropDelegate final : public QObject {
    Q_OBJECT
public:
    using IndexChanged = std::function<void(std::optional<int>)>;

    TimelineDropDelegate(PreviewModel& model, VideoLibraryModel& library, IndexChanged onIndexChanged = {},
                         QObject* parent = nullptr);
    ~TimelineDropDelegate() override;

    // Takes the drops of `target` (which then accepts drops); its x is the timeline's.
    void install(QWidget* target);

    // The slot under a drag hovering over the timeline; none otherwise.
    const std::optional<int>& insertionIndex() const { return insertionIndex_; }

    // The drop callbacks, with the pointer's x on the timeline.
    bool validateDrop(const QMimeData& data) const;
    void dropEntered(double x);
    void dropUpdated(double x);
    void dropExited();
    // Starts putting the drop's files on the timeline, one after another, and returns at once:
    // true when the drop carries a local file, whatever becomes of it.
    bool performDrop(const QMimeData& data, double x);

    // The slot for a pointer at `x`: the clips whose middle lies at or before it.
    int index(double x) const;

    // The local files of a drop, in its order, as clean absolute paths.
    static QStringList localFiles(const QMimeData& data);

signals:
    void insertionIndexChanged(std::optional<int> index);
    // The last file of a drop was handled.
    void dropHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setInsertionIndex(std::optional<int> index);

    PreviewModel& model_;
    VideoLibraryModel& library_;
    IndexChanged onIndexChanged_;
    std::optional<int> insertionIndex_;
    QPointer<QWidget> target_;
};

} // namespace vantrel
