/*
 * Builds the small widgets and row helpers that the settings tabs share, keeping two directions
 * apart. User input leaves through click or activation signals, while a value that a tab puts in
 * is set with signals blocked, so it does not come back as a change. In both kinds of picker an
 * index of -1 means that nothing is selected.
 */
#include "settings/SettingsControls.h"

#include "app/AppPreferences.h"
#include "settings/SettingsRows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QToolButton>

namespace vantrel {

SegmentedPicker::SegmentedPicker(const QStringList& titles, int width, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    setFixedWidth(width);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(titles[i]);
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setObjectName(QStringLiteral("segment%1").arg(i));
        // The explicit id makes a segment's id equal to its title's index, which button(),
        // checkedId() and idClicked then use directly. Without it QButtonGroup would hand out
        // negative ids.
        group_->addButton(segment, i);
        layout->addWidget(segment);
    }
    group_->setExclusive(true);
    // idClicked follows clicks, not setChecked(), so a value set by code does not reach picked.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

int SegmentedPicker::count() const
{
    return static_cast<int>(group_->buttons().size());
}

QAbstractButton* SegmentedPicker::segment(int index) const
{
    return group_->button(index);
}

int SegmentedPicker::currentIndex() const
{
    return group_->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    const QSignalBlocker blocker(group_);
    // An index without a segment, such as the -1 from indexIn() for an unlisted value, gives null
    // here and falls through to clearing the whole row.
    if (QAbstractButton* button = group_->button(index)) {
        const QSignalBlocker buttonBlocker(button);
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one segment checked; unchecking all needs it open for a moment.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons()) {
        const QSignalBlocker buttonBlocker(button);
        button->setChecked(false);
    }
    group_->setExclusive(true);
}

QComboBox* makeMenuPicker(int width, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setFixedWidth(width);
    return picker;
}

void putChecked(QAbstractButton* button, bool on)
{
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

void putCurrentIndex(QComboBox* picker, int index)
{
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(index);
}

QString integerText(qint64 value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString delayLabel(int seconds)
{
    if (seconds == 0)
        //: Countdown and capture delay picker: no delay
        return QObject::tr("Off");
    //: Countdown and capture delay picker: a number of seconds
    return QObject::tr("%1 seconds").arg(integerText(seconds));
}

QComboBox* makeDelayPicker(QWidget* parent)
{
    QComboBox* picker = makeMenuPicker(110, parent);
    // Each item carries its seconds as data, so showDelay() and delayAt() work by value and do not
    // depend on the order of the choices.
    for (const int seconds : AppPreferences::delayChoices)
        picker->addItem(delayLabel(seconds), seconds);
    return picker;
}

void showDelay(QComboBox* picker, int seconds)
{
    const QSignalBlocker blocker(picker);
    // findData() returns -1 for seconds the menu lacks, and setting that index leaves the picker
    // without a selection.
    picker->setCurrentIndex(picker->findData(seconds));
}

int delayAt(const QComboBox* picker, int index)
{
    // An index outside the menu has no data and converts to 0, the same as "Off", so pass only the
    // index of an existing item.
    return picker->itemData(index).toInt();
}

SettingsRow* controlRow(const QString& title, const QString& subtitle, QWidget* control, const char* objectName)
{
    control->setObjectName(QString::fromLatin1(objectName));
    control->setAccessibleName(title);
    return new SettingsRow(title, subtitle, control);
}

QWidget* addDividerWidget(SettingsSection* section)
{
    // The divider is found by comparing the section's descendants before and after addDivider():
    // with 6 widgets before and 7 after, the one missing from the first list is returned.
    const QList<QWidget*> before = section->findChildren<QWidget*>();
    section->addDivider();
    const QSet<QWidget*> known(before.begin(), before.end());
    for (QWidget* child : section->findChildren<QWidget*>())
        if (!known.contains(child))
            return child;
    return nullptr;
}

QLabel* rowTitleLabel(QWidget* row, const QString& title)
{
    // The match is on the text shown at this moment, and the first label found wins. Look the
    // label up before its title changes, and keep the pointer.
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == title)
            return label;
    return nullptr;
}

} // namespace vantrel

#include "moc_SettingsControls.cpp"
