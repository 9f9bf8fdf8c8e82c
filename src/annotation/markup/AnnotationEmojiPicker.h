#pragma once

#include "annotation/model/AnnotationVocabulary.h"

#include <QList>
#include <QMultiMap>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace vantrel {

class PickerCell;
class PickerSectionList;

// The content of the emoji popover: the palette's emoji groups in a scrolling grid under
// pinned titles, narrowed by a filter on the group titles, and a field for any other
// character. Each pick (a click on a cell, Return in the field or its "Use" button) reports
// one emoji; the picker never closes its popover. The owner hands back the emoji in use with
// setCurrent() after a pick it keeps. Filter and field start empty with every new picker.
class AnnotationEmojiPicker final : public QWidget {
    Q_OBJECT
public:
    using PickHandler = std::function<void(const QString&)>;

    static constexpr int kWidth = 296;
    static constexpr int kColumns = 7;
    static constexpr int kColumnWidth = 34;
    static constexpr int kGridSpacing = 4;
    static constexpr int kCellSize = 32;
    static constexpr qreal kCellFontSize = 19;

    AnnotationEmojiPicker(const QString& current, PickHandler onPick, QWidget* parent = nullptr);
    // The same over other groups than the palette's.
    AnnotationEmojiPicker(const QString& current, PickHandler onPick, QList<AnnotationPalette::EmojiGroup> groups,
                          QWidget* parent = nullptr);
    ~AnnotationEmojiPicker() override;

    QString current() const { return current_; }
    void setCurrent(const QString& current);

    // The groups shown for the filter text: every group with at least one emoji whose title
    // contains the text trimmed of spaces and tabs, ignoring case; every such group when the
    // trimmed text is empty. In palette order.
    static QList<AnnotationPalette::EmojiGroup> visibleGroups(const QString& query,
                                                              const QList<AnnotationPalette::EmojiGroup>& groups);

    QLineEdit* filterField() const { return filter_; }
    QAbstractButton* clearButton() const { return clear_; }
    // Whether the filter field's outline is drawn as focused.
    bool isFilterFocused() const;
    PickerSectionList* groupList() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QLineEdit* customField() const { return custom_; }
    QAbstractButton* useButton() const { return use_; }
    QLabel* customPreview() const { return preview_; }
    qreal customPreviewOpacity() const;
    // The cells showing `emoji`, their sections built now when they have not scrolled into
    // view yet.
    QList<PickerCell*> cells(const QString& emoji);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class FieldFrame;
    class UseButton;

    void rebuild();
    QWidget* buildGrid(const AnnotationPalette::EmojiGroup& group);
    void commitCustom();
    void customChanged();

    QString current_;
    PickHandler onPick_;
    QList<AnnotationPalette::EmojiGroup> groups_;
    FieldFrame* filterFrame_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    PickerSectionList* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLineEdit* custom_ = nullptr;
    QLabel* preview_ = nullptr;
    QAbstractButton* use_ = nullptr;
    QMultiMap<QString, PickerCell*> cells_;
};

} // namespace vantrel
