#include "tray/ShotTrayRail.h"

#include "editor/theme/EditorTheme.h"
#include "library/panels/RailChrome.h"
#include "library/panels/ScreenshotLibraryPanel.h"
#include "tray/ShotTrayModel.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {
ShotTrayRail::ShotTrayRail(ScreenshotLibraryModel& library, ShotTrayModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stitchRail"));
    QVBoxLayout* layout = RailChrome::makeColumn(*this);

    //: Stitch tray: accessible name of the rail's tab switch
    const RailChrome::Segments switcher = RailChrome::makeSegments(
        {QStringLiteral("railTab_") + rawValue(RailTab::library),
         QStringLiteral("railTab_") + rawValue(RailTab::inspector)},
        tr("Rail"), this);
    libraryButton_ = switcher.buttons[0];
    inspectorButton_ = switcher.buttons[1];
    libraryButton_->setText(label(RailTab::library));
    inspectorButton_->setText(label(RailTab::inspector));
    layout->addWidget(switcher.picker);
    layout->addWidget(RailChrome::makeDivider(this));

    stack_ = new QStackedWidget(this);
    libraryPanel_ = new ScreenshotLibraryPanel(library, model, stack_);
    //: Stitch tray: the Properties tab while stitching does not exist yet
    propertiesNote_ = RailChrome::makeNote(tr("Stitching properties are not available in this version yet."),
                                           QStringLiteral("propertiesNote"), stack_);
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
