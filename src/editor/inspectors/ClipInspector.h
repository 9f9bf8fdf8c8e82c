#pragma once

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace vantrel {

class PreviewModel;

// The editor rail's clip tab: the selected clip's place, times and source, the switch that
// trims a background drawn into an older recording, and buttons that move the clip a place
// earlier or later, show its file and remove it. Every change goes through the model, so the
// timeline's undo takes it back. Without a selection it says how to get one. It is built
// afresh from the model whenever the timeline or the selection changes, and when shown.
class ClipInspector final : public QScrollArea {
    Q_OBJECT

public:
    explicit ClipInspector(PreviewModel& model, QWidget* parent = nullptr);

    // Shows a file in the desktop's file viewer; FileManager::reveal unless replaced.
    using Revealer = std::function<void(const QString& path)>;
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    // Builds the view again from the model, looking afresh at the source file on disk.
    void refresh();

    // The line under the trimming switch: the picture's size, and while the clip trims the size
    // left inside the drawn-in background; empty when there are no two different sizes.
    static QString sizeText(const std::optional<QSizeF>& untrimmed, const std::optional<QSizeF>& trimmed, bool trims);

protected:
    void showEvent(QShowEvent* event) override;
    // The window's activation looks again at the shown clip's file.
    void changeEvent(QEvent* event) override;

private:
    void buildClip(QWidget* content, QVBoxLayout* column, int index);
    void move(int index, int by);

    PreviewModel& model_;
    Revealer revealer_;
    // The shown clip's source file, and whether it existed when the tab was built.
    QString shownFile_;
    bool shownFileExists_ = false;
};

} // namespace vantrel
