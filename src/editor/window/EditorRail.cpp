/*
 * Builds the editor's side column and keeps the checked segment, the visible view and the labels
 * in step with the chosen tab. A click on a segment goes to setTab, which switches the stack,
 * marks arrivals as seen when the library is chosen, rewrites the labels and then emits
 * tabChanged. The labels are also rewritten when the library model signals a change of its unseen
 * flag.
 */
#include "editor/window/EditorRail.h"

#include "editor/PreviewModel.h"
#include "editor/inspectors/BackdropInspector.h"
#include "editor/inspectors/ClipInspector.h"
#include "ui/theme/EditorTheme.h"
#include "library/VideoLibraryModel.h"
#include "library/panels/RailChrome.h"
#include "library/panels/VideoLibraryPanel.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The enum value is the index into the segment and view arrays, so the values must run from 0
// without gaps and stay below the array size of 3.
std::size_t slot(EditorRailTab tab)
{
    return static_cast<std::size_t>(tab);
}

} // namespace

EditorRail::EditorRail(VideoLibraryModel& library, PreviewModel& model, QWidget* parent)
    : QWidget(parent), library_(library)
{
    setObjectName(QStringLiteral("editorRail"));
    QVBoxLayout* column = RailChrome::makeColumn(*this);

    QStringList names;
    for (EditorRailTab tab : kAllEditorRailTabs)
        names.append(rawValue(tab) + QStringLiteral("Segment"));
    //: Editor rail: accessible name of the tab switch
    const RailChrome::Segments switcher = RailChrome::makeSegments(names, tr("Rail"), this);
    for (EditorRailTab tab : kAllEditorRailTabs) {
        QAbstractButton* segment = switcher.buttons[static_cast<qsizetype>(slot(tab))];
        connect(segment, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        segments_[slot(tab)] = segment;
    }
    column->addWidget(switcher.picker);
    column->addWidget(RailChrome::makeDivider(this));

    stack_ = new QStackedWidget(this);
    views_[slot(EditorRailTab::library)] = new VideoLibraryPanel(library, model.document(), stack_);
    views_[slot(EditorRailTab::clip)] = new ClipInspector(model, stack_);
    views_[slot(EditorRailTab::frame)] = new BackdropInspector(model, stack_);
    for (QWidget* view : views_)
        stack_->addWidget(view);
    column->addWidget(stack_, 1);

    connect(&library_, &VideoLibraryModel::hasUnseenArrivalChanged, this, &EditorRail::refreshLabels);
    // Set directly, because setTab would return early for the tab already held in tab_. The unseen
    // flag is left alone and tabChanged is not emitted.
    segments_[slot(tab_)]->setChecked(true);
    stack_->setCurrentWidget(views_[slot(tab_)]);
    refreshLabels();
}

void EditorRail::setTab(EditorRailTab tab)
{
    // Done before the early return, so clicking the current tab leaves its segment checked.
    // setChecked does not emit clicked, so this does not call back into setTab.
    segments_[slot(tab)]->setChecked(true);
    if (tab == tab_)
        return;
    // Changed before the flag is cleared, because refreshLabels can run from that signal and reads
    // tab_.
    tab_ = tab;
    stack_->setCurrentWidget(views_[slot(tab)]);
    // Looking at the library is seeing what arrived.
    if (tab == EditorRailTab::library)
        library_.setHasUnseenArrival(false);
    // Needed even if the flag did not change: leaving the library with an unseen arrival adds the
    // bullet to its label.
    refreshLabels();
    emit tabChanged(tab);
}

QString EditorRail::label(EditorRailTab tab) const
{
    switch (tab) {
    case EditorRailTab::library:
        if (tab_ != EditorRailTab::library && library_.hasUnseenArrival()) {
            //: Editor rail tab with unseen badge
            return tr("Library •");
        }
        //: Editor rail tab
        return tr("Library");
    case EditorRailTab::clip:
        // The same in every language.
        return QStringLiteral("Clip");
    case EditorRailTab::frame:
        //: Editor rail tab
        return tr("Frame");
    }
    // Reached only by a value outside the enum.
    return {};
}

QAbstractButton* EditorRail::segment(EditorRailTab tab) const
{
    return segments_[slot(tab)];
}

QWidget* EditorRail::currentView() const
{
    return views_[slot(tab_)];
}

QWidget* EditorRail::view(EditorRailTab tab) const
{
    return views_[slot(tab)];
}

void EditorRail::refreshLabels()
{
    for (EditorRailTab tab : kAllEditorRailTabs)
        segments_[slot(tab)]->setText(label(tab));
}

} // namespace vantrel

#include "moc_EditorRail.cpp"
