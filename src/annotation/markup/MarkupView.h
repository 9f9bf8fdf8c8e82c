#pragma once

#include "annotation/markup/ArrowBendCoachmark.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class AnnotationDocument;
class AnnotationEditCanvas;
class AnnotationEditToolbar;
class AnnotationEditingState;
class UserDefaults;
class ZoomableCanvas;

// The "Annotate image" window: one screenshot under the edit toolbar (with the crop controls),
// the zoomable edit canvas with the bend coachmark over it, and a bottom bar with the size
// readout and Cancel, "Add to stitch tray" and Done. It owns the document of this window; the
// annotations are never stored, closing the window loses them. Dark whatever the desktop's
// theme. Built by MarkupController only.
class MarkupView final : public QWidget {
    Q_OBJECT
public:
    using ImageCallback = std::function<void(const QImage&)>;

    // The canvas is the image scaled down to fit `maxDisplay` points, never enlarged.
    static constexpr qreal maxDisplay = 860;

    // An empty `onAddToTray` leaves "Add to stitch tray" disabled. The tools' style is kept
    // in `defaults`, which must outlive the window.
    MarkupView(QImage image, ImageCallback onExport, ImageCallback onAddToTray, std::function<void()> onCancel,
               UserDefaults& defaults, QWidget* parent = nullptr);
    ~MarkupView() override;

    // Called when the user closes the window (close button or the window's close command);
    // cleared by the controller before it closes the window itself.
    std::function<void()> onClosedByUser;

    // The canvas size of an image of `pixels`: (w × s, h × s) with s = min(860 / w, 860 / h, 1);
    // 860 × 860 when the image has no pixels in a direction.
    static QSizeF canvasSize(QSize pixels);
    // The pixels of the image that a crop (canvas coordinates) covers, whole pixels within the
    // image; none without a crop or when it covers no whole pixel.
    static std::optional<QRect> cropPixels(QSize pixels, const std::optional<QRectF>& crop);
    // The size readout: the crop's pixel size "W×H px (cropped)" when there is a crop covering
    // whole pixels, else the image's "W×H px".
    static QString outputSizeText(QSize pixels, const std::optional<QRectF>& crop);

    AnnotationDocument& document() const { return *document_; }
    AnnotationEditCanvas& canvas() const { return *canvas_; }
    ZoomableCanvas& zoom() const { return *zoom_; }
    AnnotationEditingState& state() const { return *state_; }
    // The bend coachmark is showing: an arrow is selected, the tool is select or arrow and
    // fewer than three arrows were ever bent.
    bool showsBendCoachmark() const;
    // The last flattening failure, or empty.
    QString errorText() const;

    // The result of Done and "Add to stitch tray": the screenshot itself while there is nothing
    // to draw and no crop, else the flattened image; none when it cannot be produced.
    std::optional<QImage> bake() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The toolbar with the crop controls, a divider and the canvas area.
    void buildEditor(QVBoxLayout* column);
    void bakeThen(const ImageCallback& callback);
    // Ends text editing and selects the select tool (Escape, Ctrl+., a right click over the
    // canvas area).
    void endEditing();
    void updateCropControls();
    void updateReadout();
    // The zoomable canvas shows the crop when there is one, measured against its pixels.
    void updateZoomContent();

    QImage image_;
    ImageCallback onExport_;
    ImageCallback onAddToTray_;
    std::function<void()> onCancel_;
    AnnotationDocument* document_ = nullptr;
    AnnotationEditingState* state_ = nullptr;

    AnnotationEditToolbar* toolbar_ = nullptr;
    AnnotationEditCanvas* canvas_ = nullptr;
    ZoomableCanvas* zoom_ = nullptr;
    QWidget* cropControls_ = nullptr;
    QPushButton* applyCrop_ = nullptr;
    QPushButton* resetCrop_ = nullptr;
    QWidget* coachmark_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* addToTray_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace vantrel
