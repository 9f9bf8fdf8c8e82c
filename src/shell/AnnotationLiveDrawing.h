#pragma once

#include "recording/LiveDrawing.h"

#include <QPointer>

namespace vantrel {

class AnnotationController;

// The live drawing the recorder sees: on-screen annotation, reached through its controller,
// which must outlive this object or go first (then it answers as if drawing were off).
class AnnotationLiveDrawing final : public LiveDrawing {
    Q_OBJECT
public:
    explicit AnnotationLiveDrawing(AnnotationController& controller, QObject* parent = nullptr);
    ~AnnotationLiveDrawing() override;

    bool isActive() const override;
    void activate() override;
    void deactivate() override;
    HotKeyCombo hotKey() const override;
    bool tookMouse(std::optional<quint32> pressServerTimeMs) const override;
    void setRecordingArea(const QRect& region, const QRect& barFrame) override;

private:
    QPointer<AnnotationController> controller_;
};

} // namespace vantrel
