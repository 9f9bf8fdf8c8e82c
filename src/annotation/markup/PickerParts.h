#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>

class QVBoxLayout;

namespace vantrel {

class PickerSectionHeader;

// Shared pieces of the annotation pickers' popover contents.
namespace PickerParts {

// The popovers' inset on every edge and the spacing of their column.
inline constexpr int kInset = 14;
inline constexpr int kSpacing = 10;
inline constexpr int kListHeight = 300;

// Makes `widget` and everything in it dark, whatever the desktop theme: a dark window, white
// text, the accent as highlight.
void applyDarkScheme(QWidget* widget);

// The thin white line between the parts of a picker.
QWidget* makeDivider(QWidget* parent = nullptr);

} // namespace PickerParts

// One selectable row of a list picker (fonts, line styles): an optional leading widget, a
// one-line label and, while selected, a checkmark at the trailing end, on a rounded cell white
// at 18 % when selected, 10 % under the pointer and 5 % otherwise. The whole rectangle is
// clickable; a click runs the action. A label too long for the row is drawn smaller, down to
// `minimumScale` of its size, then cut off with an ellipsis.
class PickerListRow final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 9;
    static constexpr int kVerticalInset = 6;
    static constexpr int kGap = 8;
    static constexpr int kMinimumFlexibleGap = 6;
    static constexpr qreal kCheckmarkSize = 10;

    PickerListRow(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    ~PickerListRow() override;

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    QColor backgroundColor() const;

    // The label's font and its opacity when selected and otherwise.
    void setLabelFont(const QFont& font);
    QFont labelFont() const { return labelFont_; }
    void setLabelOpacity(qreal selected, qreal unselected);
    void setMinimumScale(qreal scale) { minimumScale_ = scale; }

    // Takes ownership of `leading`, which keeps its fixed size and passes clicks to the row.
    void setLeading(QWidget* leading);
    QWidget* leading() const { return leading_; }

    // How the label is drawn in the space it has: the scale of its font (1 when it fits) and
    // the text shown (elided when it did not fit even at the smallest scale).
    struct LabelLayout {
        qreal scale = 1;
        QString text;
        QRect rect;
    };
    LabelLayout labelLayout() const;
    QRect checkmarkRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString label_;
    std::function<void()> action_;
    QFont labelFont_;
    QPointer<QWidget> leading_;
    qreal selectedOpacity_ = 1.0;
    qreal unselectedOpacity_ = 0.88;
    qreal minimumScale_ = 1.0;
    bool selected_ = false;
    bool hovered_ = false;
};

// A fixed-height vertical scroll list of titled sections whose title stays pinned to the top
// while its section scrolls under it. A section's body is built only when it first comes into
// view (or is asked for), so a long list does not build every row up front.
class PickerSectionList final : public QScrollArea {
    Q_OBJECT
public:
    explicit PickerSectionList(QWidget* parent = nullptr);
    ~PickerSectionList() override;

    // Appends a section. `estimatedHeight` holds its place until `build` has made the body.
    void addSection(const QString& title, int estimatedHeight, std::function<QWidget*()> build);
    // Removes every section.
    void clear();
    // A widget shown under the sections (the empty-list text), owned by the list.
    void setFooter(QWidget* footer);

    int sectionCount() const { return static_cast<int>(sections_.size()); }
    QString sectionTitle(int index) const;
    PickerSectionHeader* sectionHeader(int index) const;
    // The body of a section, built now when it has not been yet.
    QWidget* sectionBody(int index);
    bool isSectionBuilt(int index) const;
    // The header drawn over the top edge for the section scrolled under it; hidden at the top.
    PickerSectionHeader* pinnedHeader() const { return pinned_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Section {
        PickerSectionHeader* header = nullptr;
        QWidget* placeholder = nullptr;
        QWidget* body = nullptr;
        std::function<QWidget*()> build;
    };

    void buildVisible();
    void updatePinned();

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> footer_;
    PickerSectionHeader* pinned_ = nullptr;
    QList<Section> sections_;
    bool building_ = false;
};

} // namespace vantrel
