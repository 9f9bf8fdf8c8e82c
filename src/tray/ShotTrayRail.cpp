/*
 * Puts a two-button tab switch above a stack of two panels and keeps both in step with the
 * window's view state. A click handler just writes the tab to the state; the state's signal then
 * runs sync(), which sets the buttons, their texts and the visible page. Since sync() reads
 * everything afresh from the state and the model, it gives the same result however often or from
 * wherever it is called.
 */
#include "tray/ShotTrayRail.h"

#include "library/panels/RailChrome.h"
#include "library/panels/ScreenshotLibraryPanel.h"
#include "tray/ShotTrayInspector.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"

#include <QAbstractButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {

ShotTrayRail::ShotTrayRail(ScreenshotLibraryModel& library, ShotTrayModel& model, ShotTrayViewState& state,
                           StitchOutputs* outputs, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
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
    layout->addWidget(switcher.picker);
    layout->addWidget(RailChrome::makeDivider(this));

    stack_ = new QStackedWidget(this);
    libraryPanel_ = new ScreenshotLibraryPanel(library, model, stack_);
    inspector_ = new ShotTrayInspector(model, outputs, stack_);
    stack_->addWidget(libraryPanel_);
    stack_->addWidget(inspector_);
    layout->addWidget(stack_, 1);

    connect(libraryButton_, &QAbstractButton::clicked, this, [this] { state_.setRailTab(RailTab::library); });
    connect(inspectorButton_, &QAbstractButton::clicked, this, [this] { state_.setRailTab(RailTab::inspector); });
    connect(&state_, &ShotTrayViewState::railTabChanged, this, &ShotTrayRail::sync);
    // The bullet depends on the selection as well as on the tab, so a selection change has to run
    // sync() too.
    connect(&model_, &ShotTrayModel::selectionChanged, this, &ShotTrayRail::sync);
    // The signals report later changes only; this call fills in texts, checks and page for the tab
    // the state already holds.
    sync();
}

RailTab ShotTrayRail::currentTab() const
{
    return state_.railTab();
}

bool ShotTrayRail::showsInspectorHint() const
{
    return state_.railTab() == RailTab::library && model_.selection().has_value();
}

void ShotTrayRail::sync()
{
    const RailTab tab = state_.railTab();
    // setChecked() emits toggled(), not clicked(), so the handlers set up in the constructor do
    // not run again from here.
    libraryButton_->setChecked(tab == RailTab::library);
    inspectorButton_->setChecked(tab == RailTab::inspector);
    libraryButton_->setText(label(RailTab::library));
    inspectorButton_->setText(showsInspectorHint()
                                  //: Stitch rail tab with unseen badge
                                  ? tr("Properties •")
                                  : label(RailTab::inspector));
    // The two panels are of different types, and the conditional needs one common type, hence the
    // cast to QWidget.
    stack_->setCurrentWidget(tab == RailTab::library ? static_cast<QWidget*>(libraryPanel_) : inspector_);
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

#include "moc_ShotTrayRail.cpp"
