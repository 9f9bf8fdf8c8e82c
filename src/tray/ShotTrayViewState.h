#pragma once

#include "tray/RailTab.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace vantrel {

class AnnotationEditingState;
class UserDefaults;

// What one "Stitch images" window holds besides the tray itself: annotate mode and the
// annotation tools' settings, the rail's tab, the filmstrip thumbnail being dragged and the
// drop highlight. Made afresh with every window and never stored, except the tool style the
// editing state keeps in the user defaults (shared with the markup window). The window's
// pieces (preview area, annotation bar, filmstrip, rail) read and write it; a signal goes out
// only when a value really changes. Main thread only.
class ShotTrayViewState final : public QObject {
    Q_OBJECT
public:
    // The tools' style is kept in `defaults`, which must outlive the state.
    explicit ShotTrayViewState(UserDefaults& defaults, QObject* parent = nullptr);
    ~ShotTrayViewState() override;

    bool annotateMode() const { return annotateMode_; }
    void setAnnotateMode(bool on);

    // Tool, colour, width, line style, selected annotation, text being edited, emoji, font.
    AnnotationEditingState& editing() const { return *editing_; }

    RailTab railTab() const { return railTab_; }
    void setRailTab(RailTab tab);

    // The shot whose filmstrip thumbnail is being dragged.
    const std::optional<QUuid>& draggingID() const { return draggingID_; }
    void setDraggingID(const std::optional<QUuid>& id);

    // A file or image drag hovers over the canvas column.
    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool targeted);

signals:
    void annotateModeChanged(bool on);
    void railTabChanged(vantrel::RailTab tab);
    void draggingIDChanged();
    void dropTargetedChanged(bool targeted);

private:
    bool annotateMode_ = false;
    AnnotationEditingState* editing_ = nullptr;
    RailTab railTab_ = RailTab::library;
    std::optional<QUuid> draggingID_;
    bool isDropTargeted_ = false;
};

} // namespace vantrel
