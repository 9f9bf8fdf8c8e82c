#include "tray/ShotTrayRail.h"

#include "editor/theme/EditorTheme.h"
#include "library/panels/ScreenshotLibraryPanel.h"
#include "tray/ShotTrayModel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

QToolButton* makeSegment(RailTab tab, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("railTab_") + rawValue(tab));
    button->setText(label(tab));
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(24);
    return button;
}

} // namespace

ShotTrayRail::ShotTrayRail(ScreenshotLibraryModel& library, ShotTrayModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stitchRail"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, EditorTheme::surface());
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* picker = new QWidget(this);
    //: Stitch tray: accessible name of the rail's tab switch
    picker->setAccessibleName(tr("Rail"));
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(12, 8, 12, 8);
    pickerLayout->setSpacing(0);
    libraryButton_ = makeSegment(RailTab::library, picker);
    inspectorButton_ = makeSegment(RailTab::inspector, picker);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    group->addButton(libraryButton_);
    group->addButton(inspectorButton_);
    pickerLayout->addWidget(libraryButton_);
    pickerLayout->addWidget(inspectorButton_);
    // One segmented switch, shaped like the video editor's: rounded at its two ends.
    picker->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                         " padding: 3px 8px; }"
                                         "QToolButton:checked { background: %4; }"
                                         "QToolButton#railTab_library { border-top-left-radius: 6px;"
                                         " border-bottom-left-radius: 6px; }"
                                         "QToolButton#railTab_inspector { border-top-right-radius: 6px;"
                                         " border-bottom-right-radius: 6px; }")
                              .arg(EditorTheme::textPrimary().name(), EditorTheme::surface().name(),
                                   EditorTheme::border().name(), EditorTheme::surfaceHi().name()));
    layout->addWidget(picker);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, EditorTheme::border());
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    stack_ = new QStackedWidget(this);
    libraryPanel_ = new ScreenshotLibraryPanel(library, model, stack_);
    //: Stitch tray: the Properties tab while stitching does not exist yet
    propertiesNote_ = new QLabel(tr("Stitching properties are not available in this version yet."), stack_);
    propertiesNote_->setObjectName(QStringLiteral("propertiesNote"));
    propertiesNote_->setWordWrap(true);
    propertiesNote_->setAlignment(Qt::AlignCenter);
    propertiesNote_->setMargin(16);
    QPalette noteColours = propertiesNote_->palette();
    noteColours.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    propertiesNote_->setPalette(noteColours);
    stack_->addWidget(libraryPanel_);
    stack_->addWidget(propertiesNote_);
    layout->addWidget(stack_, 1);

    connect(libraryButton_, &QAbstractButton::clicked, this, [this] { setCurrentTab(RailTab::library); });
    connect(inspectorButton_, &QAbstractButton::clicked, this, [this] { setCurrentTab(RailTab::inspector); });
    libraryButton_->setChecked(true);
}

void ShotTrayRail::setCurrentTab(RailTab tab)
{
    tab_ = tab;
    libraryButton_->setChecked(tab == RailTab::library);
    inspectorButton_->setChecked(tab == RailTab::inspector);
    stack_->setCurrentWidget(tab == RailTab::library ? static_cast<QWidget*>(libraryPanel_) : propertiesNote_);
}

QAbstractButton* ShotTrayRail::tabButton(RailTab tab) const
{
    return tab == RailTab::library ? libraryButton_ : inspectorButton_;
}

QWidget* ShotTrayRail::currentContent() const
{
    return stack_->currentWidget();
}

} // namespace vantrel
