#include "editor/inspectors/ClipInspector.h"

#include "editor/PreviewModel.h"
#include "editor/inspectors/InspectorStyle.h"
#include "ui/theme/Timecode.h"
#include "platform/FileManager.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {
namespace {

// Times read in frames of this rate, whatever the source's own.
constexpr double kTimeFPS = 60.0;

// One line of text cut in the middle when it is too long; text() keeps it whole.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }
};

// Whole pixels, fractions dropped.
QString sizeString(QSizeF size)
{
    return QStringLiteral("%1×%2")
        .arg(static_cast<long long>(std::trunc(size.width())))
        .arg(static_cast<long long>(std::trunc(size.height())));
}

} // namespace

ClipInspector::ClipInspector(PreviewModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), revealer_([](const QString& path) { FileManager::reveal(path); })
{
    setObjectName(QStringLiteral("clipInspector"));
    connect(&model_.document(), &TimelineDocument::timelineChanged, this, &ClipInspector::refresh);
    connect(&model_.document(), &TimelineDocument::selectionChanged, this, &ClipInspector::refresh);
    refresh();
}

void ClipInspector::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    refresh();
}

void ClipInspector::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Coming back from the file manager, where the file may have been deleted or restored.
    if (event->type() == QEvent::ActivationChange && !shownFile_.isEmpty()
        && QFileInfo::exists(shownFile_) != shownFileExists_)
        refresh();
}

QString ClipInspector::sizeText(const std::optional<QSizeF>& untrimmed, const std::optional<QSizeF>& trimmed,
                                bool trims)
{
    if (!untrimmed || !trimmed || *untrimmed == *trimmed)
        return {};
    if (!trims)
        return sizeString(*untrimmed);
    return sizeString(*untrimmed) + QStringLiteral(" → ") + sizeString(*trimmed);
}

void ClipInspector::refresh()
{
    // A button of the old view may be emitting the click that brought us here: it goes later.
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    shownFile_.clear();
    shownFileExists_ = false;
    auto* content = new QWidget;
    QVBoxLayout* column = InspectorStyle::makeColumn(*this, content);

    int index = -1;
    if (const std::optional<QUuid>& selected = model_.document().selectedClipID()) {
        const QList<TimelineClip>& clips = model_.document().clips();
        for (qsizetype i = 0; i < clips.size(); ++i)
            if (clips[i].id == *selected) {
                index = static_cast<int>(i);
                break;
            }
    }
    if (index < 0) {
        QLabel* hint = InspectorStyle::makeLabel(
            //: Editor clip tab: shown while no clip is selected
            tr("Select a clip on the timeline to see its properties."), InspectorStyle::caption(),
            EditorTheme::textSecondary(), QStringLiteral("hint"), content);
        hint->setWordWrap(true);
        column->addWidget(hint);
    } else {
        buildClip(content, column, index);
    }
    setWidget(content);
}

void ClipInspector::buildClip(QWidget* content, QVBoxLayout* column, int index)
{
    const QList<TimelineClip>& clips = model_.document().clips();
    const TimelineClip clip = clips[index];
    const TimelineSource* source = model_.document().source(clip.sourceID);

    auto* group = new QVBoxLayout;
    group->setSpacing(8);

    //: Editor clip tab: the clip's number and the number of clips
    group->addWidget(InspectorStyle::makeGroupTitle(tr("Clip #%1 / %2").arg(index + 1).arg(clips.size()),
                                                    QStringLiteral("header"), content));

    const QString dash = QStringLiteral("—");
    auto* fileName = new MiddleElidedLabel(source ? QFileInfo(source->path).fileName() : dash, content);
    fileName->setObjectName(QStringLiteral("fileName"));
    fileName->setFont(InspectorStyle::caption2());
    InspectorStyle::setTextColor(*fileName, EditorTheme::textSecondary());
    fileName->setToolTip(source ? source->path : dash);
    group->addWidget(fileName);

    const auto addRow = [&](const QString& label, double seconds, const QString& objectName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(InspectorStyle::makeLabel(label, InspectorStyle::caption2(), EditorTheme::textSecondary(),
                                                 objectName + QStringLiteral("Label"), content));
        row->addStretch(1);
        row->addWidget(InspectorStyle::makeLabel(Timecode::string(seconds, kTimeFPS), InspectorStyle::monoCaption2(),
                                                 EditorTheme::textPrimary(), objectName, content));
        group->addLayout(row);
    };
    //: Editor clip tab: where the clip begins in its source
    addRow(tr("In (source)"), clip.start, QStringLiteral("inValue"));
    //: Editor clip tab: where the clip ends in its source
    addRow(tr("Out (source)"), clip.end, QStringLiteral("outValue"));
    //: Editor clip tab: where the clip begins on the timeline
    addRow(tr("Timeline start"), model_.document().compositionStart(clip.id), QStringLiteral("timelineStartValue"));
    //: Editor clip tab: the clip's length
    addRow(tr("Duration"), clip.length(), QStringLiteral("durationValue"));
    if (source) {
        //: Editor clip tab: the length of the clip's source movie
        addRow(tr("Source length"), source->duration, QStringLiteral("sourceLengthValue"));
    }

    const auto sharing = source ? std::count_if(clips.cbegin(), clips.cend(),
                                                [&](const TimelineClip& c) { return c.sourceID == source->id; })
                                : 0;
    if (sharing >= 2) {
        //: Editor clip tab: how many clips show the same movie
        group->addWidget(InspectorStyle::makeLabel(tr("Used by %1 clips").arg(sharing), InspectorStyle::caption2(),
                                                   PanelStyle::orange(), QStringLiteral("sharedLine"), content));
    }

    //: Editor clip tab: switch that crops away a background drawn into an older recording
    auto* trim = new QCheckBox(tr("Trim recorded background"), content);
    trim->setObjectName(QStringLiteral("trimSwitch"));
    trim->setFont(InspectorStyle::caption());
    trim->setFocusPolicy(Qt::NoFocus);
    trim->setChecked(clip.trimsBakedBackdrop);
    //: Editor clip tab: tooltip of the trimming switch
    trim->setToolTip(tr("Older recordings have the background baked into the picture. Trimming crops it away so only "
                        "this app's own background shows."));
    QPalette tint = trim->palette();
    tint.setColor(QPalette::Highlight, PanelStyle::accent());
    trim->setPalette(tint);
    const QUuid id = clip.id;
    connect(trim, &QCheckBox::clicked, this, [this, id](bool on) { model_.document().setTrimsBakedBackdrop(on, id); });
    group->addWidget(trim);

    const QString sizes = sizeText(model_.document().sourceSize(id, false), model_.document().sourceSize(id, true),
                                   clip.trimsBakedBackdrop);
    if (!sizes.isEmpty())
        group->addWidget(InspectorStyle::makeLabel(sizes, InspectorStyle::monoCaption2(), EditorTheme::textSecondary(),
                                                   QStringLiteral("sizeLine"), content));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QColor ink = EditorTheme::textPrimary();
    QPushButton* earlier = InspectorStyle::makeIconButton(QStringLiteral("arrow.left"), ink,
                                                          QStringLiteral("earlierButton"), content);
    //: Editor clip tab: accessible name of the button that moves the clip one place earlier
    earlier->setAccessibleName(tr("Move earlier"));
    earlier->setEnabled(index > 0);
    connect(earlier, &QPushButton::clicked, this, [this, index] { move(index, -1); });
    buttons->addWidget(earlier);

    QPushButton* later = InspectorStyle::makeIconButton(QStringLiteral("arrow.right"), ink,
                                                        QStringLiteral("laterButton"), content);
    //: Editor clip tab: accessible name of the button that moves the clip one place later
    later->setAccessibleName(tr("Move later"));
    later->setEnabled(index < clips.size() - 1);
    connect(later, &QPushButton::clicked, this, [this, index] { move(index, 1); });
    buttons->addWidget(later);

    shownFile_ = source ? source->path : QString();
    shownFileExists_ = source && QFileInfo::exists(source->path);
    if (shownFileExists_) {
        QPushButton* show = InspectorStyle::makeIconButton(QStringLiteral("folder"), ink,
                                                           QStringLiteral("showFileButton"), content);
        //: Editor clip tab: tooltip of the button that shows the clip's movie file
        show->setToolTip(tr("Show the source file in the file manager"));
        show->setAccessibleName(show->toolTip());
        const QString path = source->path;
        connect(show, &QPushButton::clicked, this, [this, path] {
            // A file deleted since the tab was built: the button goes instead.
            if (!QFileInfo::exists(path))
                refresh();
            else if (revealer_)
                revealer_(path);
        });
        buttons->addWidget(show);
    }
    buttons->addStretch(1);

    QPushButton* remove = InspectorStyle::makeIconButton(QStringLiteral("trash"), PanelStyle::systemRed(),
                                                         QStringLiteral("removeButton"), content);
    //: Editor clip tab: tooltip of the button that removes the clip
    remove->setToolTip(tr("Remove the clip from the timeline"));
    remove->setAccessibleName(remove->toolTip());
    connect(remove, &QPushButton::clicked, this, [this] { model_.document().deleteSelected(); });
    buttons->addWidget(remove);
    group->addLayout(buttons);

    column->addLayout(group);
}

void ClipInspector::move(int index, int by)
{
    const QList<TimelineClip>& clips = model_.document().clips();
    const qsizetype target = static_cast<qsizetype>(index) + by;
    if (index < 0 || index >= clips.size() || target < 0 || target >= clips.size())
        return;
    const QUuid id = clips[index].id;
    model_.document().moveClipStep(id, static_cast<int>(target));
}

} // namespace vantrel

#include "moc_ClipInspector.cpp"
