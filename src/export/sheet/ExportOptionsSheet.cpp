/*
 * Builds the export dialog and keeps its controls in step with one ExportOptions record. The
 * constructor works out the canvas and duration once from the timeline, lays out the rows, copies
 * the record into the controls with showOptions(), and only then connects them. After that a
 * change in a control is written straight into `options_`, and all handlers but the loop switch's
 * call refresh(), which recomputes what is visible, the size text and the button's state. Pickers
 * report positions, not values, so their titles must be added in the order of the matching choice
 * array.
 */
#include "export/sheet/ExportOptionsSheet.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "ui/theme/Timecode.h"
#include "timeline/SourceIndex.h"
#include "export/geometry/ExportGeometry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace vantrel {
namespace {

constexpr int sheetWidth = 460;

// The position of `value` in `all`, which is also its segment id or combo row. A value that is not
// there gives N, one past the last position, and no segment has that id.
template <class E, std::size_t N> int indexOf(const std::array<E, N>& all, E value)
{
    return static_cast<int>(std::distance(all.begin(), std::find(all.begin(), all.end(), value)));
}

QFont captionFont(const QWidget& widget)
{
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Scales the label's own font, so a 10 pt font becomes 8.5 pt and captions follow the
    // application's font size.
    label->setFont(captionFont(*label));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    label->setPalette(colours);
    return label;
}

} // namespace

// The initialisers depend on the order in which the members are declared: `clips_` takes over the
// list first, and `canvas_` and `duration_` are then computed from the member, as the parameter
// has been moved from. The sources serve only to find the canvas and are not kept, so the size and
// length describe the timeline as it was when the sheet was made.
ExportOptionsSheet::ExportOptionsSheet(const ExportOptions& options, QList<TimelineClip> clips,
                                       QList<TimelineSource> sources, QWidget* parent)
    : QDialog(parent),
      options_(options),
      clips_(std::move(clips)),
      canvas_(ExportGeometry::canvasSize(clips_, SourceIndex(std::move(sources)))),
      duration_(Timeline::totalDuration(clips_))
{
    setObjectName(QStringLiteral("exportOptionsSheet"));
    setWindowModality(Qt::WindowModal);
    //: Export sheet: its title
    setWindowTitle(tr("Export"));
    setPalette(EditorTheme::darkPalette(palette()));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The sheet always takes its layout's preferred size, so it grows and shrinks as refresh()
    // shows or hides the GIF section, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    //: Export sheet: its heading
    auto* heading = new QLabel(tr("Export"), this);
    heading->setObjectName(QStringLiteral("title"));
    QFont titleFont = heading->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    heading->setFont(titleFont);
    heading->setContentsMargins(20, 18, 20, 6);
    // The column sizes the sheet to its contents; the heading spans it and sets its width.
    heading->setMinimumWidth(sheetWidth);
    column->addWidget(heading);

    auto* form = new QWidget(this);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 8, 20, 8);
    sections->setSpacing(16);
    column->addWidget(form);

    //: Export sheet: the note under the format, resolution, aspect and audio pickers
    QWidget* main = makeSection(
        form, {}, tr("Any aspect but the original centre-crops; resolution never upscales past the source."));
    // makeSection() returns only the outer widget; its form layout sits on the frame inside and is
    // found by a recursive search. This works because each section holds exactly one form layout.
    auto* mainRows = main->findChild<QFormLayout*>();
    // Titles follow allExportFormats, so the id of a segment is the index of its format. The
    // audio, frame rate and width pickers below rely on the same match with their own arrays.
    QStringList formatTitles;
    for (ExportFormat format : allExportFormats)
        formatTitles << title(format);
    // makeSegments() returns the button group, whose parent is the widget that holds the segments.
    // That parent is what goes into the form row, hence the cast.
    format_ = makeSegments(formatTitles, QStringLiteral("formatPicker"), main);
    //: Export sheet: picker of the file format
    mainRows->addRow(rowLabel(tr("Format"), main), static_cast<QWidget*>(format_->parent()));

    // Rows are added while nothing is connected yet: the first addItem() makes row 0 current and
    // emits currentIndexChanged, which would otherwise overwrite the resolution passed in.
    resolution_ = new QComboBox(main);
    resolution_->setObjectName(QStringLiteral("resolutionPicker"));
    for (ExportResolution resolution : allExportResolutions)
        resolution_->addItem(title(resolution));
    //: Export sheet: picker of the resolution cap
    mainRows->addRow(rowLabel(tr("Resolution"), main), resolution_);

    aspect_ = new QComboBox(main);
    aspect_->setObjectName(QStringLiteral("aspectPicker"));
    for (ExportAspect aspect : allExportAspects)
        aspect_->addItem(title(aspect));
    // Dark like the rest of the sheet, whatever the desktop's theme; the list they open too.
    for (QComboBox* combo : {resolution_, aspect_}) {
        combo->setStyleSheet(
            QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                           " padding: 2px 8px; }"
                           "QComboBox QAbstractItemView { color: %1; background: %4; border: 1px solid %3;"
                           " selection-background-color: %5; selection-color: white; }")
                .arg(EditorTheme::textPrimary().name(), EditorTheme::surfaceHi().name(), EditorTheme::border().name(),
                     EditorTheme::surface().name(), PanelStyle::accent().name()));
    }
    //: Export sheet: picker of the aspect ratio
    mainRows->addRow(rowLabel(tr("Aspect ratio"), main), aspect_);

    QStringList audioTitles;
    for (ExportAudio audio : allExportAudio)
        audioTitles << title(audio);
    audio_ = makeSegments(audioTitles, QStringLiteral("audioPicker"), main);
    // The row's label and picker are both kept as members because refresh() has to hide the two
    // together when the format is GIF.
    audioPicker_ = static_cast<QWidget*>(audio_->parent());
    //: Export sheet: picker that keeps or drops the sound
    audioLabel_ = rowLabel(tr("Audio"), main);
    mainRows->addRow(audioLabel_, audioPicker_);
    sections->addWidget(main);

    //: Export sheet: header of the GIF settings
    gifSection_ = makeSection(form, tr("GIF"), {});
    gifSection_->setObjectName(QStringLiteral("gifSection"));
    auto* gifRows = gifSection_->findChild<QFormLayout*>();
    QStringList fpsTitles;
    for (std::int64_t fps : ExportOptions::gifFPSChoices)
        //: Export sheet: one GIF frame rate, "15 fps"
        fpsTitles << tr("%1 fps").arg(fps);
    gifFPS_ = makeSegments(fpsTitles, QStringLiteral("gifFPSPicker"), gifSection_);
    //: Export sheet: picker of the GIF frame rate
    gifRows->addRow(rowLabel(tr("Frames per second"), gifSection_), static_cast<QWidget*>(gifFPS_->parent()));
    QStringList widthTitles;
    for (std::int64_t width : ExportOptions::gifMaxWidthChoices)
        //: Export sheet: one GIF width cap, "720 px"
        widthTitles << tr("%1 px").arg(width);
    gifMaxWidth_ = makeSegments(widthTitles, QStringLiteral("gifMaxWidthPicker"), gifSection_);
    //: Export sheet: picker of the GIF width cap
    gifRows->addRow(rowLabel(tr("Maximum width"), gifSection_), static_cast<QWidget*>(gifMaxWidth_->parent()));
    loopForever_ = new QCheckBox(gifSection_);
    loopForever_->setObjectName(QStringLiteral("loopForever"));
    //: Export sheet: accessible name of the switch beside "Loop forever"
    loopForever_->setAccessibleName(tr("Loop forever"));
    //: Export sheet: switch that makes the GIF repeat without end
    gifRows->addRow(rowLabel(tr("Loop forever"), gifSection_), loopForever_);
    //: Export sheet: the note in the GIF settings
    gifRows->addRow(
        captionLabel(tr("GIF has no audio, and the file grows fast with length and frame rate."), gifSection_));
    sections->addWidget(gifSection_);

    QWidget* summary = makeSection(form, {}, {});
    auto* summaryRows = summary->findChild<QFormLayout*>();
    outputSize_ = new QLabel(summary);
    outputSize_->setObjectName(QStringLiteral("outputSize"));
    //: Export sheet: the picture size of the exported file
    summaryRows->addRow(rowLabel(tr("Output size"), summary), outputSize_);
    // Set once and never refreshed, since no option changes the length of the timeline.
    durationLabel_ = new QLabel(Timecode::string(duration_, 60), summary);
    durationLabel_->setObjectName(QStringLiteral("duration"));
    //: Export sheet: the length of the exported timeline
    summaryRows->addRow(rowLabel(tr("Duration"), summary), durationLabel_);
    for (QLabel* value : {outputSize_, durationLabel_}) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette colours = value->palette();
        colours.setColor(QPalette::WindowText, EditorTheme::textSecondary());
        value->setPalette(colours);
    }
    sections->addWidget(summary);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 16);
    //: Export sheet: closes it without exporting
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over Return from
    // the export button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    //: Export sheet: starts the export
    exportButton_ = new QPushButton(tr("Export…"), this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setIcon(symbolIcon(QStringLiteral("square.and.arrow.down"), EditorTheme::textPrimary(), 16));
    exportButton_->setDefault(true);
    // Goes through requestExport() and not straight to accept(), so that the check and the signal
    // are part of every export.
    connect(exportButton_, &QPushButton::clicked, this, &ExportOptionsSheet::requestExport);
    buttons->addWidget(exportButton_);
    column->addLayout(buttons);

    // Comes before the connections, so filling the controls runs none of the handlers below. It
    // ends in refresh(), which gives the sheet its first consistent state.
    showOptions();

    // idClicked comes only from a click, not from setChecked(). Clicking the segment already
    // chosen emits it too, which just writes the same value again.
    connect(format_, &QButtonGroup::idClicked, this, [this](int id) {
        options_.format = allExportFormats[static_cast<std::size_t>(id)];
        refresh();
    });
    // Unlike idClicked, currentIndexChanged also fires when code sets the index, so a later
    // setCurrentIndex() would pass through here and update `options_`.
    connect(resolution_, &QComboBox::currentIndexChanged, this, [this](int index) {
        options_.resolution = allExportResolutions[static_cast<std::size_t>(index)];
        refresh();
    });
    connect(aspect_, &QComboBox::currentIndexChanged, this, [this](int index) {
        options_.aspect = allExportAspects[static_cast<std::size_t>(index)];
        refresh();
    });
    connect(audio_, &QButtonGroup::idClicked, this, [this](int id) {
        options_.audio = allExportAudio[static_cast<std::size_t>(id)];
        refresh();
    });
    connect(gifFPS_, &QButtonGroup::idClicked, this, [this](int id) {
        options_.gifFPS = ExportOptions::gifFPSChoices[static_cast<std::size_t>(id)];
        refresh();
    });
    connect(gifMaxWidth_, &QButtonGroup::idClicked, this, [this](int id) {
        options_.gifMaxWidth = ExportOptions::gifMaxWidthChoices[static_cast<std::size_t>(id)];
        refresh();
    });
    // Skips refresh(), unlike the other handlers; it would need the call if anything shown there
    // came to depend on looping.
    connect(loopForever_, &QCheckBox::toggled, this, [this](bool on) { options_.gifLoopForever = on; });
}

// A block of the form: an optional caption, a rounded frame with an empty form layout for the
// caller to fill, and an optional note below. An empty `header` or `footer` adds no label. The
// section belongs to `parent`, but the caller must still add it to a layout.
QWidget* ExportOptionsSheet::makeSection(QWidget* parent, const QString& header, const QString& footer)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!header.isEmpty()) {
        auto* label = captionLabel(header, section);
        label->setContentsMargins(12, 0, 12, 0);
        column->addWidget(label);
    }
    auto* group = new QFrame(section);
    // The name limits the style to this frame. QLabel derives from QFrame, so a plain QFrame
    // selector would also give the labels inside the background and rounded corners.
    group->setObjectName(QStringLiteral("group"));
    group->setStyleSheet(
        QStringLiteral("QFrame#group { background: %1; border-radius: 8px; }").arg(EditorTheme::surface().name()));
    auto* rows = new QFormLayout(group);
    rows->setContentsMargins(12, 8, 12, 8);
    // Fields that can expand take the width left in the row, which is what stretches the segmented
    // pickers.
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(group);
    if (!footer.isEmpty()) {
        auto* label = captionLabel(footer, section);
        label->setContentsMargins(12, 0, 12, 0);
        column->addWidget(label);
    }
    return section;
}

// Makes a row of joined toggle buttons of which one at most is checked; none is checked until
// showOptions() or the user picks one. Ids run from 0 in the order of `titles`. The group is a
// child of the picker widget, so both live and die together, and callers reach the widget through
// the group's parent(). Reparenting the group would break the casts in the constructor.
QButtonGroup* ExportOptionsSheet::makeSegments(const QStringList& titles, const QString& objectName, QWidget* parent)
{
    auto* picker = new QWidget(parent);
    picker->setObjectName(objectName);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(picker);
        // The style sheet below finds the two ends by these names to round the outer corners. With
        // three titles, %4 becomes 2, so segment0 is rounded on the left and segment2 on the
        // right.
        segment->setObjectName(QStringLiteral("segment%1").arg(i));
        segment->setText(titles[i]);
        segment->setCheckable(true);
        // Lets the segments share out the spare width of the row, while their height stays fixed.
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(segment, i);
        row->addWidget(segment);
    }
    // The chosen segment in the accent colour, so that it stands out on the dark sheet.
    picker->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; padding: 3px 8px; }"
                       "QToolButton:checked { background: %5; border-color: %5; color: white; }"
                       "QToolButton#segment0 { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
                       "QToolButton#segment%4 { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
            .arg(EditorTheme::textPrimary().name(), EditorTheme::surfaceHi().name(), EditorTheme::border().name())
            .arg(titles.size() - 1)
            .arg(PanelStyle::accent().name()));
    return group;
}

QLabel* ExportOptionsSheet::rowLabel(const QString& text, QWidget* parent) const
{
    return new QLabel(text, parent);
}

// Copies `options_` into the controls. The format and the audio choice must be in their arrays, as
// button() gives null for an unknown id and those two results are used directly. A GIF rate or
// width outside the choices stays in `options_` and is exported as it is until the user picks a
// segment.
void ExportOptionsSheet::showOptions()
{
    format_->button(indexOf(allExportFormats, options_.format))->setChecked(true);
    resolution_->setCurrentIndex(indexOf(allExportResolutions, options_.resolution));
    aspect_->setCurrentIndex(indexOf(allExportAspects, options_.aspect));
    audio_->button(indexOf(allExportAudio, options_.audio))->setChecked(true);
    // A rate or width outside the choices checks no segment; the stored record is sanitized
    // before it gets here.
    if (QAbstractButton* fps = gifFPS_->button(indexOf(ExportOptions::gifFPSChoices, options_.gifFPS)))
        fps->setChecked(true);
    if (QAbstractButton* width = gifMaxWidth_->button(indexOf(ExportOptions::gifMaxWidthChoices, options_.gifMaxWidth)))
        width->setChecked(true);
    loopForever_->setChecked(options_.gifLoopForever);
    refresh();
}

// Derives everything that depends on the choices from `options_`, `canvas_` and `exporting_`, so
// it can be called at any time and any number of times. It changes no option: the audio choice
// survives a switch to GIF and is there again when the user switches back.
void ExportOptionsSheet::refresh()
{
    const bool gif = options_.format == ExportFormat::gif;
    audioLabel_->setVisible(!gif);
    audioPicker_->setVisible(!gif);
    gifSection_->setVisible(gif);
    outputSize_->setText(outputSizeText(canvas_, options_));
    exportButton_->setEnabled(canExport());
}

// Only records the state and updates the button; the other controls stay usable and the sheet
// stays open.
void ExportOptionsSheet::setExporting(bool exporting)
{
    exporting_ = exporting;
    refresh();
}

// The one rule for whether an export may start, used both to enable the button and to check the
// click. An empty timeline, with a duration of 0, fails it even when no export is running.
bool ExportOptionsSheet::canExport() const
{
    return !exporting_ && duration_ > 0.0;
}

QString ExportOptionsSheet::outputSizeText(QSizeF canvas, const ExportOptions& options)
{
    // Written as a negated comparison so that a width that is not a number also gives the dash, as
    // zero and negative widths do.
    if (!(canvas.width() > 0.0))
        return QStringLiteral("—");
    // The size comes from the export's own geometry plan instead of being worked out again here.
    // The casts drop any fraction, so a width of 1279.9 would read 1279.
    const QSizeF size = ExportGeometry::plan(canvas, options).renderSize;
    return QStringLiteral("%1 × %2")
        .arg(static_cast<long long>(size.width()))
        .arg(static_cast<long long>(size.height()));
}

void ExportOptionsSheet::requestExport()
{
    // The default button is not pressed while disabled, but Return may reach here through a
    // click queued before an export started.
    if (!canExport())
        return;
    // Copied first, because accept() emits finished and lets the presenter's code run before the
    // choices are reported.
    const ExportOptions chosen = options_;
    // Closes before reporting, so a dialog opened in answer to the signal does not appear over
    // this one. The signal is still emitted from this object, so a presenter that deletes the
    // sheet on finished must defer it, as deleteLater() does.
    accept();
    emit exportRequested(chosen);
}

} // namespace vantrel

#include "moc_ExportOptionsSheet.cpp"
