#pragma once

#include <QList>
#include <QString>

class QAbstractButton;
class QFrame;
class QVBoxLayout;
class QWidget;

namespace vantrel {

// The dark side rail that the video editor and the stitch tray share, and its pieces.
namespace RailChrome {

inline constexpr int width = 280;

// Makes `rail` the rail column: 280 wide on the editor's surface colour. Returns its vertical
// layout, without margins or spacing, for the switch, a divider and the tab's view.
QVBoxLayout* makeColumn(QWidget& rail);

// The segmented tab switch: one checkable, exclusive segment per name (its object name),
// rounded at the two ends, 12 points in from the sides and 8 from the top and bottom.
// `accessibleName` names the switch.
struct Segments {
    QWidget* picker = nullptr;
    QList<QAbstractButton*> buttons;
};
Segments makeSegments(const QStringList& objectNames, const QString& accessibleName, QWidget* parent);

// A one-point line in the theme's border colour.
QFrame* makeDivider(QWidget* parent);

} // namespace RailChrome
} // namespace vantrel
