/*
 * Lets the user choose a font family and a weight, with each choice previewed in the font it would
 * give. Family rows are made a section at a time, when the section list calls back into
 * buildSection(), while the weight cells are made at once in the constructor. A click changes no
 * state here: it passes a family and weight pair to the handler, and the marks move only when
 * setSelection() stores new values. The constructor, setSelection() and buildSection() all go
 * through refresh(), which derives marks and previews from family_ and weight_.
 */
#include "annotation/markup/AnnotationFontPicker.h"

#include "annotation/markup/PickerParts.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/PickerCell.h"
#include "app/widgets/PickerSectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr int kRowSpacing = 2;
constexpr int kWeightRowSpacing = 6;
constexpr int kHeadingSpacing = 4;

// The enum value doubles as the section number in list_, so the enumerators must run from 0 in the
// order of allAnnotationFontFamilyGroups, the order in which the constructor adds the sections.
int groupIndex(AnnotationFontFamilyGroup group)
{
    return static_cast<int>(group);
}

} // namespace

AnnotationFontPicker::AnnotationFontPicker(AnnotationFontFamily family, AnnotationFontWeight weight, PickHandler onPick,
                                           QWidget* parent)
    : QWidget(parent), family_(family), weight_(weight), onPick_(std::move(onPick))
{
    PickerParts::applyDarkScheme(this);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(PickerParts::kInset, PickerParts::kInset, PickerParts::kInset, PickerParts::kInset);
    column->setSpacing(PickerParts::kSpacing);

    list_ = new PickerSectionList(this);
    column->addWidget(list_);
    for (AnnotationFontFamilyGroup group : allAnnotationFontFamilyGroups) {
        // Rows are about one line of the preview font plus their insets, apart by 2.
        const int rowHeight = QFontMetrics(PanelStyle::font(kRowFontSize)).height() + 2 * PickerListRow::kVerticalInset;
        const auto count = static_cast<int>(members(group).size());
        // The height is worked out before any row exists: five rows of 24 give 5 * 24 + 4 * 2 =
        // 128, the gaps being one fewer than the rows.
        list_->addSection(label(group), count * rowHeight + (count - 1) * kRowSpacing,
                          [this, group] { return buildSection(group); });
    }
    column->addWidget(PickerParts::makeDivider(this));

    auto* weights = new QVBoxLayout;
    weights->setSpacing(kWeightRowSpacing);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(kHeadingSpacing);
    auto* title = new QLabel(tr("Weight", "Font picker heading").toUpper(), this);
    QFont titleFont = PanelStyle::font(PickerSectionHeader::kFontSize, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, PickerSectionHeader::kLetterSpacing);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, PanelStyle::withAlpha(Qt::white, 0.5));
    title->setPalette(titlePalette);
    heading->addWidget(title);
    heading->addStretch(1);
    weightLabel_ = new QLabel(this);
    weightLabel_->setFont(PanelStyle::font(10));
    QPalette valuePalette = weightLabel_->palette();
    valuePalette.setColor(QPalette::WindowText, PanelStyle::withAlpha(Qt::white, 0.75));
    weightLabel_->setPalette(valuePalette);
    heading->addWidget(weightLabel_);
    weights->addLayout(heading);

    auto* cells = new QHBoxLayout;
    cells->setSpacing(kWeightRowSpacing);
    for (AnnotationFontWeight cellWeight : allAnnotationFontWeights) {
        auto* preview = new QLabel(QStringLiteral("Aa"));
        preview->setAlignment(Qt::AlignCenter);
        auto* cell = new PickerCell(
            false, QSizeF(kCellWidth, kCellHeight),
            [this, cellWeight] {
                // family_ is read at the click, so this weight is paired with the family in use
                // then, not with the one the picker was opened with.
                if (onPick_)
                    onPick_(family_, cellWeight);
            },
            preview, this);
        cell->setFocusPolicy(Qt::NoFocus);
        cell->setToolTip(label(cellWeight));
        cell->setAccessibleName(label(cellWeight));
        cells->addWidget(cell);
        cells_.append(cell);
    }
    cells->addStretch(1);
    weights->addLayout(cells);
    column->addLayout(weights);

    refresh();
}

AnnotationFontPicker::~AnnotationFontPicker() = default;

void AnnotationFontPicker::setSelection(AnnotationFontFamily family, AnnotationFontWeight weight)
{
    family_ = family;
    weight_ = weight;
    refresh();
}

PickerListRow* AnnotationFontPicker::row(AnnotationFontFamily family)
{
    // Called for its side effect: building the section fills rows_, without which the lookup below
    // gives null for a family whose section is not built yet.
    list_->sectionBody(groupIndex(group(family)));
    return rows_.value(family);
}

PickerCell* AnnotationFontPicker::weightCell(AnnotationFontWeight weight) const
{
    // The weight's enum value is its index, so the enumerators must run from 0 in the order of
    // allAnnotationFontWeights. value() gives null when the index is out of range, which refresh()
    // relies on while cells_ is incomplete.
    return cells_.value(static_cast<qsizetype>(weight));
}

QWidget* AnnotationFontPicker::buildSection(AnnotationFontFamilyGroup group)
{
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowSpacing);
    for (AnnotationFontFamily candidate : members(group)) {
        auto* row = new PickerListRow(label(candidate), [this, candidate] {
            if (onPick_)
                onPick_(candidate, weight_);
        });
        row->setLabelOpacity(1.0, 0.88);
        row->setMinimumScale(0.75);
        rows->addWidget(row);
        rows_.insert(candidate, row);
    }
    // The new rows take the current mark and preview.
    refresh();
    return body;
}

void AnnotationFontPicker::refresh()
{
    // Holds rows of built sections only; the others catch up when buildSection() calls this.
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        it.value()->setSelected(it.key() == family_);
        it.value()->setLabelFont(AnnotationFont::font(it.key(), weight_, kRowFontSize, *this));
    }
    for (AnnotationFontWeight cellWeight : allAnnotationFontWeights) {
        PickerCell* cell = weightCell(cellWeight);
        if (!cell)
            continue; // still being built
        const bool marked = cellWeight == weight_;
        cell->setSelected(marked);
        // The cast holds because the constructor gives each cell a QLabel as its content.
        auto* preview = static_cast<QLabel*>(cell->content());
        // Rows vary the family at one weight; cells vary the weight in one family. A change of
        // either value therefore touches both sets.
        preview->setFont(AnnotationFont::font(family_, cellWeight, kCellFontSize, *this));
        QPalette pal = preview->palette();
        pal.setColor(QPalette::WindowText, PanelStyle::withAlpha(Qt::white, marked ? 1.0 : 0.75));
        preview->setPalette(pal);
    }
    // The label is made after the sections are added, so a section built before that finds it
    // null.
    if (weightLabel_)
        weightLabel_->setText(label(weight_));
}

} // namespace vantrel

#include "moc_AnnotationFontPicker.cpp"
