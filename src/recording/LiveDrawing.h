#pragma once

#include "app/HotKeyCombo.h"

#include <QObject>
#include <QRect>

#include <optional>

namespace vantrel {

// What the recorder needs of drawing on the live screen, without depending on it: whether
// drawing is on and its key (for the buttons that turn it on and off), whether a press the
// recording saw was the drawing's (the zoom leaves those alone), and where a running
// recording and its control bar are (the drawing's toolbar keeps clear of them). The
// composition root fills it; a recorder without one shows no annotation button and
// counts every press.
//
// Main thread only.
class LiveDrawing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual HotKeyCombo hotKey() const = 0;
    // Whether the press stamped `pressServerTimeMs` by the X server went to the drawing.
    virtual bool tookMouse(std::optional<quint32> pressServerTimeMs) const = 0;
    // The recorded region and the control bar's frame in global coordinates; both empty when
    // no recording runs.
    virtual void setRecordingArea(const QRect& region, const QRect& barFrame) = 0;

signals:
    void isActiveChanged(bool active);
    void hotKeyChanged();
};

} // namespace vantrel
