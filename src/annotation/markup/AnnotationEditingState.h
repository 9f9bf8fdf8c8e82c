#pragma once

#include "annotation/markup/AnnotationEditTool.h"
#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationVocabulary.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

class UserDefaults;

// What the owner of an edit canvas holds and shares with the canvas, the toolbar, the item bar
// and the text and sticker overlays: the current tool, the style of new items, the selection,
// the text being edited and the crop being dragged. Every one of them may write any value; a
// signal goes out only when a value really changes.
//
// The emoji, font family, font weight and line style are kept in the user defaults under
// "annotationEmoji", "annotationFontFamily", "annotationFontWeight" and "annotationLineStyle"
// (case names), and the number of arrows bent (0…3) under "annotation.arrowBendCount": the
// markup window and the stitch tray share them, so a choice made in one is where the next window
// of either kind starts. A stored value of an unknown name or of the wrong type reads as its
// default; a bend count outside 0…3 is clamped. Tool, colour and width are not stored.
//
// Main thread only.
class AnnotationEditingState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::AnnotationEditTool tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(vantrel::AnnotationColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(vantrel::AnnotationLineStyle lineStyle READ lineStyle WRITE setLineStyle NOTIFY lineStyleChanged)
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QString emoji READ emoji WRITE setEmoji NOTIFY emojiChanged)
    Q_PROPERTY(vantrel::AnnotationFontFamily fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged)
    Q_PROPERTY(vantrel::AnnotationFontWeight fontWeight READ fontWeight WRITE setFontWeight NOTIFY fontWeightChanged)
    Q_PROPERTY(std::optional<QRectF> cropDraft READ cropDraft WRITE setCropDraft NOTIFY cropDraftChanged)
    Q_PROPERTY(std::optional<QUuid> editingTextID READ editingTextID WRITE setEditingTextID NOTIFY editingTextIDChanged)
    Q_PROPERTY(int arrowBendCount READ arrowBendCount WRITE setArrowBendCount NOTIFY arrowBendCountChanged)
public:
    static constexpr int maxArrowBendCount = 3;

    // Starts with the arrow tool, red and width 6, and the style stored in `defaults`, which
    // keeps it and must outlive the state.
    explicit AnnotationEditingState(UserDefaults& defaults, QObject* parent = nullptr);
    ~AnnotationEditingState() override;

    AnnotationEditTool tool() const { return tool_; }
    void setTool(AnnotationEditTool tool);
    const AnnotationColor& color() const { return color_; }
    void setColor(const AnnotationColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    AnnotationLineStyle lineStyle() const { return lineStyle_; }
    void setLineStyle(AnnotationLineStyle style);
    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    void setSelectedID(const std::optional<QUuid>& id);
    const QString& emoji() const { return emoji_; }
    void setEmoji(const QString& emoji);
    AnnotationFontFamily fontFamily() const { return fontFamily_; }
    void setFontFamily(AnnotationFontFamily family);
    AnnotationFontWeight fontWeight() const { return fontWeight_; }
    void setFontWeight(AnnotationFontWeight weight);
    const std::optional<QRectF>& cropDraft() const { return cropDraft_; }
    void setCropDraft(const std::optional<QRectF>& draft);
    const std::optional<QUuid>& editingTextID() const { return editingTextID_; }
    void setEditingTextID(const std::optional<QUuid>& id);
    int arrowBendCount() const { return arrowBendCount_; }
    // Clamped to 0…3 and stored.
    void setArrowBendCount(int count);

signals:
    void toolChanged();
    void colorChanged();
    void lineWidthChanged();
    void lineStyleChanged();
    void selectedIDChanged();
    void emojiChanged();
    void fontFamilyChanged();
    void fontWeightChanged();
    void cropDraftChanged();
    void editingTextIDChanged();
    void arrowBendCountChanged();

private:
    UserDefaults& defaults_;
    AnnotationEditTool tool_ = AnnotationEditTool::arrow;
    AnnotationColor color_;
    double lineWidth_ = 6;
    AnnotationLineStyle lineStyle_ = AnnotationLineStyle::solid;
    std::optional<QUuid> selectedID_;
    QString emoji_;
    AnnotationFontFamily fontFamily_ = AnnotationFontFamily::system;
    AnnotationFontWeight fontWeight_ = AnnotationFontWeight::semibold;
    std::optional<QRectF> cropDraft_;
    std::optional<QUuid> editingTextID_;
    int arrowBendCount_ = 0;
};

} // namespace vantrel
