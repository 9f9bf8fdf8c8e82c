#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstddef>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;

namespace vantrel {

class SettingsRow;
class SettingsSection;

// The controls the settings tabs put into their rows. Each one reports only what the user
// does (a click, a pick from the menu), so a value the tab puts into it from its owner never
// comes back as a change.

// A row of exclusive segments, one per title, with a fixed width.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& titles, int width, QWidget* parent = nullptr);

    int count() const;
    QAbstractButton* segment(int index) const;
    // The checked segment, or -1 when none is.
    int currentIndex() const;
    // Checks segment `index` (none for an index outside the segments), without reporting it.
    void setCurrentIndex(int index);

signals:
    // The user clicked segment `index` (also the one already checked).
    void picked(int index);

private:
    QButtonGroup* group_ = nullptr;
};

// A menu picker with a fixed width; the tab fills it and listens to `activated`.
QComboBox* makeMenuPicker(int width, QWidget* parent = nullptr);

// The position of `value` in `values`, or -1: a control's index for a choice.
template <class T, std::size_t N> int indexIn(const std::array<T, N>& values, const T& value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return -1;
}
// The choice at a control's index, or none.
template <class T, std::size_t N> const T* choiceAt(const std::array<T, N>& values, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? &values[static_cast<std::size_t>(index)] : nullptr;
}

// Puts an owner's value into a control without reporting it as the user's change.
void putChecked(QAbstractButton* button, bool on);
void putCurrentIndex(QComboBox* picker, int index);

// A whole number in the user's locale: its digits, no group separators ("1080", never "1.080").
QString integerText(qint64 value);

// The countdown and delay menus' items, in seconds, with their labels: "Off" for 0, else the
// number followed by " seconds".
QString delayLabel(int seconds);
QComboBox* makeDelayPicker(QWidget* parent = nullptr);
// Checks the item of `seconds`; a value that is no item checks none.
void showDelay(QComboBox* picker, int seconds);
// The seconds of the item at `index`.
int delayAt(const QComboBox* picker, int index);

// A row holding `control`, which takes `objectName` and the row's title as its accessible name.
SettingsRow* controlRow(const QString& title, const QString& subtitle, QWidget* control, const char* objectName);

// Appends an inset divider to `section` and returns it, so that it can be hidden with the row
// it stands above (none when the section draws its dividers without a widget of their own).
QWidget* addDividerWidget(SettingsSection* section);
// The label that shows `row`'s title `title`, for a title that follows its value (none when
// the row shows no such label).
QLabel* rowTitleLabel(QWidget* row, const QString& title);

} // namespace vantrel
