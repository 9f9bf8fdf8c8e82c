#pragma once

#include "annotation/model/AnnotationVocabulary.h"

#include <QMap>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;

namespace vantrel {

class PickerCell;
class PickerListRow;
class PickerSectionList;

// The content of the typeface popover: every annotation font family, grouped under pinned
// titles and previewed in its own typeface at the weight in use, above a row of the five
// weights previewed in the family in use. Each click reports the whole new choice, family and
// weight together, also when it is the one already in use; the picker never closes its
// popover. The owner hands back its values with setSelection() after a pick it keeps.
class AnnotationFontPicker final : public QWidget {
    Q_OBJECT
public:
    using PickHandler = std::function<void(AnnotationFontFamily, AnnotationFontWeight)>;

    static constexpr int kWidth = 268;
    static constexpr qreal kRowFontSize = 15;
    static constexpr qreal kCellFontSize = 13;
    static constexpr int kCellWidth = 38;
    static constexpr int kCellHeight = 30;

    AnnotationFontPicker(AnnotationFontFamily family, AnnotationFontWeight weight, PickHandler onPick,
                         QWidget* parent = nullptr);
    ~AnnotationFontPicker() override;

    AnnotationFontFamily family() const { return family_; }
    AnnotationFontWeight weight() const { return weight_; }
    // The owner's values: re-marks the row and cell and re-previews rows and cells.
    void setSelection(AnnotationFontFamily family, AnnotationFontWeight weight);

    PickerSectionList* familyList() const { return list_; }
    // The row of `family`, its section built now when it has not scrolled into view yet.
    PickerListRow* row(AnnotationFontFamily family);
    PickerCell* weightCell(AnnotationFontWeight weight) const;
    // The current weight's name at the right end of the weight heading.
    QLabel* weightLabel() const { return weightLabel_; }

private:
    QWidget* buildSection(AnnotationFontFamilyGroup group);
    void refresh();

    AnnotationFontFamily family_;
    AnnotationFontWeight weight_;
    PickHandler onPick_;
    PickerSectionList* list_ = nullptr;
    QLabel* weightLabel_ = nullptr;
    QMap<AnnotationFontFamily, PickerListRow*> rows_;
    QList<PickerCell*> cells_;
};

} // namespace vantrel
