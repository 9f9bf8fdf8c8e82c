#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"
#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationVocabulary.h"
#include "annotation/screen/AnnotationPanelLayout.h"
#include "annotation/screen/AnnotationStore.h"
#include "annotation/screen/AnnotationTool.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace vantrel {

class AnnotationPanels;
class CompositorWatch;
class UserDefaults;

// The owner of drawing on the live screen, and of its hot key (action id "annotation",
// number 2, by default Ctrl+Alt+A).
//
// While active it covers the screen that was under the pointer with its panels (the canvas,
// the handle chrome and the toolbar; see AnnotationPanels), in the form the desktop allows:
// translucent windows under a compositing manager, shaped ones without. When a compositing
// manager starts or stops meanwhile, the panels are made again in the other form.
//
// Main thread only. Created once at launch and kept for the whole run.
class AnnotationController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isCapturingMouse READ isCapturingMouse NOTIFY isCapturingMouseChanged)
    Q_PROPERTY(vantrel::HotKeyCombo annotationHotKey READ annotationHotKey NOTIFY annotationHotKeyChanged)
    Q_PROPERTY(
        bool annotationHotKeyRegistered READ isAnnotationHotKeyRegistered NOTIFY annotationHotKeyRegisteredChanged)
public:
    static constexpr quint32 hotKeyNumber = 2;
    static QString actionId() { return QStringLiteral("annotation"); }
    // Ctrl+Alt+A, stored as A with option and command.
    static HotKeyCombo defaultHotKey();

    // Loads the combination stored in `defaults` and registers the hot key; a refused key
    // stays silent. `defaults` keeps the combination and must outlive the controller.
    explicit AnnotationController(UserDefaults& defaults, QObject* parent = nullptr);
    ~AnnotationController() override;

    // True while the annotation panels are open.
    bool isActive() const { return isActive_; }
    // True while the annotation canvas takes the mouse for drawing; the recorder then keeps
    // the mouse away from its zoom.
    bool isCapturingMouse() const { return isCapturingMouse_; }
    // Whether a mouse event the recorder saw was the annotation's: while it captures the
    // mouse, every event; after that, a press (given by its display-server time) that one of
    // the annotation's windows took. The press that hands the mouse back (a right click,
    // the hand tool) reaches the recorder after the mode has changed, and must not count.
    bool tookMouse(std::optional<quint32> pressServerTimeMs) const;
    // The display-server time of a press one of the annotation's windows took.
    void notePressTaken(quint32 serverTimeMs);
    const HotKeyCombo& annotationHotKey() const { return hotKey_->combo(); }
    bool isAnnotationHotKeyRegistered() const;
    GlobalHotKey& hotKey() { return hotKey_->hotKey(); }

    // Opens on-screen annotation on the screen under the mouse (ScreenLookup::underMouse);
    // nothing happens while active or without any screen.
    void activate();
    // Ends on-screen annotation: clears the selection and the stroke being drawn, closes the
    // panels, then inactive and not capturing the mouse. The tool, the styles and the store
    // stay.
    void deactivate();

    // The open panels; null while inactive.
    AnnotationPanels* panels() const { return panels_.get(); }

    // The mouse mode. The canvas passes clicks through to the windows below under the
    // pass-through tool and takes them under every other tool; it captures the mouse only
    // while the mode is active. Only the select tool keeps a selection.
    static bool passesClicksThrough(AnnotationTool tool) { return tool == AnnotationTool::passThrough; }
    static bool capturesMouse(bool active, AnnotationTool tool) { return active && !passesClicksThrough(tool); }
    static bool keepsSelection(AnnotationTool tool) { return tool == AnnotationTool::select; }

    // The one store of the drawn items; it outlives every activation.
    AnnotationStore& store() { return store_; }
    const AnnotationStore& store() const { return store_; }

    AnnotationTool tool() const { return tool_; }
    // Every assignment, also of the current tool, applies the mouse mode again.
    void setTool(AnnotationTool tool);
    const std::optional<QUuid>& selectedItemID() const { return selectedItemID_; }
    void setSelectedItemID(const std::optional<QUuid>& id);
    // The stroke being drawn by the current drag, not yet in the store.
    // The style of items drawn next, edited by the toolbar.
    const AnnotationColor& color() const { return color_; }
    void setColor(const AnnotationColor& color);
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width);
    AnnotationLineStyle lineStyle() const { return lineStyle_; }
    void setLineStyle(AnnotationLineStyle style);
    AnnotationFontFamily fontFamily() const { return fontFamily_; }
    void setFontFamily(AnnotationFontFamily family);
    AnnotationFontWeight fontWeight() const { return fontWeight_; }
    void setFontWeight(AnnotationFontWeight weight);
    const QString& selectedEmoji() const { return selectedEmoji_; }
    void setSelectedEmoji(const QString& emoji);

    const std::optional<AnnotationItem>& draft() const { return draft_; }
    void setDraft(const std::optional<AnnotationItem>& draft);

    // The arrow handle under the pointer, and the handle drag in progress; the chrome
    // emphasises the dragged handle, else the hovered one.
    const std::optional<ArrowHandle>& hoveredHandle() const { return hoveredHandle_; }
    void setHoveredHandle(const std::optional<ArrowHandle>& handle);
    const std::optional<ArrowHandleDrag>& handleDrag() const { return handleDrag_; }
    void setHandleDrag(const std::optional<ArrowHandleDrag>& drag);
    std::optional<ArrowHandle> highlightedHandle() const
    {
        return handleDrag_ ? std::optional<ArrowHandle>(handleDrag_->handle) : hoveredHandle_;
    }

    // The toolbar's frame grown by 16 on every side, in canvas coordinates (origin at the
    // screen's top left); a drag that starts in it never draws. Empty while inactive.
    const QRectF& toolbarDeadZone() const { return toolbarDeadZone_; }
    void setToolbarDeadZone(const QRectF& zone);

    // Whether the panels are drawn in the shaped form (no compositing manager: no
    // translucency, no antialiasing, each window shaped to what it draws) rather than as
    // translucent windows. Views read it when they paint.
    bool isShapedForm() const { return shapedForm_; }
    void setShapedForm(bool shaped);

    // Makes the canvas panel the active window and raises it, so typing reaches a text
    // being edited on it. Nothing while no canvas panel is open.
    void focusCanvas();
    // Who carries out focusCanvas(): the panels while open.
    std::function<void()> onFocusCanvas;

    // The arrow whose handles the chrome shows and the canvas hit-tests: the selected item
    // when it is an arrow with at least two points, under the select or arrow tool, while no
    // new stroke is being drawn. Otherwise none.
    static std::optional<AnnotationItem> handledArrow(AnnotationTool tool, bool drawing,
                                                      const std::optional<QUuid>& selectedItemID,
                                                      const AnnotationStore& store);
    std::optional<AnnotationItem> handledArrow(const AnnotationStore& store) const;

    // What a running recording asks the toolbar to keep clear of; the recorder sets it when
    // it starts, again whenever its control bar moves, and clears it (an empty area) when it
    // ends.
    const AnnotationRecordingArea& recordingArea() const { return recordingArea_; }
    void setRecordingArea(const AnnotationRecordingArea& area);
    // The toolbar's frame for content of `size` on a screen with `availableFrame`, keeping
    // clear of the recording area.
    QRect toolbarFrame(const QRect& availableFrame, QSize size) const;

    void setHotKeyEnabled(bool enabled);
    // Registers `combo`; on success publishes and stores it and returns true. When refused,
    // registers the current combination again, stores nothing and returns false.
    bool updateAnnotationHotKey(const HotKeyCombo& combo);

signals:
    void isActiveChanged(bool active);
    void isCapturingMouseChanged(bool capturing);
    void annotationHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void annotationHotKeyRegisteredChanged(bool registered);
    void toolChanged(vantrel::AnnotationTool tool);
    void selectedItemIDChanged();
    void draftChanged();
    void handlesChanged();
    void toolbarDeadZoneChanged();
    void shapedFormChanged(bool shaped);
    void styleChanged();
    void recordingAreaChanged();

private:
    void toggle();
    void setActive(bool active);
    void setCapturingMouse(bool capturing);
    void applyMouseMode();
    void openPanels(QScreen* screen);
    void closePanels();

    bool isActive_ = false;
    bool isCapturingMouse_ = false;
    AnnotationTool tool_ = AnnotationTool::arrow;
    std::optional<QUuid> selectedItemID_;
    std::optional<AnnotationItem> draft_;
    std::optional<ArrowHandle> hoveredHandle_;
    std::optional<ArrowHandleDrag> handleDrag_;
    QRectF toolbarDeadZone_;
    bool shapedForm_ = false;
    // The times of the latest presses the panels took, a ring.
    std::array<std::optional<quint32>, 8> takenPresses_;
    std::size_t nextTakenPress_ = 0;
    AnnotationColor color_ = AnnotationPalette::quick().constFirst();
    double strokeWidth_ = 5;
    AnnotationLineStyle lineStyle_ = AnnotationLineStyle::solid;
    AnnotationFontFamily fontFamily_ = AnnotationFontFamily::system;
    AnnotationFontWeight fontWeight_ = AnnotationFontWeight::semibold;
    QString selectedEmoji_ = QStringLiteral("\U0001F449");
    AnnotationRecordingArea recordingArea_;
    AnnotationStore store_;
    std::unique_ptr<HotKeyOwner> hotKey_;
    std::unique_ptr<CompositorWatch> compositorWatch_;
    std::unique_ptr<AnnotationPanels> panels_;
};

} // namespace vantrel
