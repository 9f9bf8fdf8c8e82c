/*
 * Edits the default export options as one record, held in options_. The constructor loads the
 * record, builds both sections and only then calls refresh(), which needs the widgets the builders
 * create. A user's pick runs through a handler into change(), which drops it if nothing differs,
 * and otherwise keeps it, stores it and refreshes the controls. The chosen format decides whether
 * the audio row or the GIF section is visible.
 */
#include "settings/SettingsExportTab.h"

#include "export/ExportDefaults.h"
#include "settings/SettingsControls.h"

#include <QComboBox>

namespace vantrel {
namespace {

// Labels keep the order of `values`, so label i names values[i]. indexIn() and choiceAt() rely on
// that match to translate between a control's position and a choice.
template <class T, std::size_t N, class Label> QStringList labelsOf(const std::array<T, N>& values, Label label)
{
    QStringList labels;
    for (const T& value : values)
        labels << label(value);
    return labels;
}

} // namespace

template <class T, std::size_t N>
std::function<void(int)> SettingsExportTab::onPick(T ExportOptions::*field, const std::array<T, N>& values)
{
    // The handler holds `values` by reference, so the array must live as long as the connection; a
    // local array would dangle. Picking index 1 in the resolution picker, for example, copies
    // options_, sets its resolution to allExportResolutions[1] and passes the copy to change().
    return [this, field, &values](int index) {
        // An index outside the choices, such as -1, yields null and the pick is ignored.
        if (const T* value = choiceAt(values, index)) {
            ExportOptions next = options_;
            next.*field = *value;
            change(next);
        }
    };
}

// The initialisers depend on each other: exportDefaults_ dereferences the context's defaults,
// which must not be null, and options_ is read through exportDefaults_. Members initialise in
// declaration order, so the three fields must keep their order in the class.
SettingsExportTab::SettingsExportTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent),
      context_(context),
      exportDefaults_(*context_.defaults),
      options_(exportDefaults_.options())
{
    setObjectName(QStringLiteral("settingsExportTab"));
    buildVideoSection();
    buildGifSection();
    refresh();
}

SettingsExportTab::~SettingsExportTab() = default;

void SettingsExportTab::buildVideoSection()
{
    auto* section = new SettingsSection(
        //: Export settings section
        tr("Video export defaults"),
        //: Export defaults footnote
        tr("The editor’s Export sheet opens with these values; changing them while exporting saves them as the new "
           "defaults."),
        this);
    // title() is overloaded per option type, and an overloaded name cannot be deduced as a
    // template argument; the generic lambda picks the overload for each value instead.
    const auto titleOf = [](auto value) { return title(value); };

    format_ = makeMenuPicker(150);
    format_->addItems(labelsOf(allExportFormats, titleOf));
    connect(format_, &QComboBox::activated, this, onPick(&ExportOptions::format, allExportFormats));
    //: Export settings row
    section->addRow(controlRow(tr("Format"), {}, format_, "formatPicker"));
    section->addDivider();

    resolution_ = new SegmentedPicker(labelsOf(allExportResolutions, titleOf), 200);
    connect(resolution_, &SegmentedPicker::picked, this, onPick(&ExportOptions::resolution, allExportResolutions));
    section->addRow(controlRow(
        //: Export settings row
        tr("Resolution"),
        //: Export settings: subtitle of "Resolution"
        tr("Caps the short edge; never upscales past the original."), resolution_, "resolutionPicker"));
    section->addDivider();

    aspect_ = makeMenuPicker(110);
    aspect_->addItems(labelsOf(allExportAspects, titleOf));
    connect(aspect_, &QComboBox::activated, this, onPick(&ExportOptions::aspect, allExportAspects));
    section->addRow(controlRow(
        //: Export settings row
        tr("Aspect ratio"),
        //: Export settings: subtitle of "Aspect ratio"
        tr("Anything but “Original” centre-crops the frame."), aspect_, "aspectPicker"));

    // Kept so that refresh() can hide the line together with the audio row; otherwise it would
    // stay behind at the end of the section.
    audioDivider_ = addDividerWidget(section);
    audio_ = new SegmentedPicker(labelsOf(allExportAudio, titleOf), 140);
    connect(audio_, &SegmentedPicker::picked, this, onPick(&ExportOptions::audio, allExportAudio));
    //: Export settings row
    audioRow_ = controlRow(tr("Audio"), {}, audio_, "audioPicker");
    audioRow_->setObjectName(QStringLiteral("audioRow"));
    section->addRow(audioRow_);
    addSection(section);
}

void SettingsExportTab::buildGifSection()
{
    //: Export settings section
    auto* section = new SettingsSection(tr("GIF"), {}, this);
    section->setObjectName(QStringLiteral("gifSection"));
    gifSection_ = section;

    gifFPS_ = new SegmentedPicker(labelsOf(ExportOptions::gifFPSChoices, integerText), 150);
    connect(gifFPS_, &SegmentedPicker::picked, this, onPick(&ExportOptions::gifFPS, ExportOptions::gifFPSChoices));
    //: Export settings: GIF row
    section->addRow(controlRow(tr("Frames per second"), {}, gifFPS_, "gifFPSPicker"));
    section->addDivider();

    const auto pixels = [](qint64 width) {
        //: Export settings: a GIF width in pixels, e.g. "720px"
        return tr("%1px").arg(integerText(width));
    };
    gifMaxWidth_ = new SegmentedPicker(labelsOf(ExportOptions::gifMaxWidthChoices, pixels), 200);
    connect(gifMaxWidth_, &SegmentedPicker::picked, this,
            onPick(&ExportOptions::gifMaxWidth, ExportOptions::gifMaxWidthChoices));
    //: Export settings: GIF row
    section->addRow(controlRow(tr("Maximum width"), {}, gifMaxWidth_, "gifMaxWidthPicker"));
    section->addDivider();

    gifLoop_ = new SettingsSwitch;
    // clicked passes the switch's new state and is not emitted by setChecked(), so refresh() does
    // not trigger this handler.
    connect(gifLoop_, &QAbstractButton::clicked, this, [this](bool on) {
        ExportOptions next = options_;
        next.gifLoopForever = on;
        change(next);
    });
    //: Export settings: GIF row
    section->addRow(controlRow(tr("Loop forever"), {}, gifLoop_, "gifLoopSwitch"));
    addSection(section);
}

// Copies options_ into the controls without emitting a pick, which lets change() call it without
// looping. A value that is not among the choices becomes index -1 and leaves its picker with
// nothing selected.
void SettingsExportTab::refresh()
{
    putCurrentIndex(format_, indexIn(allExportFormats, options_.format));
    resolution_->setCurrentIndex(indexIn(allExportResolutions, options_.resolution));
    putCurrentIndex(aspect_, indexIn(allExportAspects, options_.aspect));
    audio_->setCurrentIndex(indexIn(allExportAudio, options_.audio));
    gifFPS_->setCurrentIndex(indexIn(ExportOptions::gifFPSChoices, options_.gifFPS));
    gifMaxWidth_->setCurrentIndex(indexIn(ExportOptions::gifMaxWidthChoices, options_.gifMaxWidth));
    putChecked(gifLoop_, options_.gifLoopForever);
    const bool gif = options_.format == ExportFormat::gif;
    // addDividerWidget() may return null, so the divider is optional here, unlike the row.
    if (audioDivider_)
        audioDivider_->setVisible(!gif);
    audioRow_->setVisible(!gif);
    gifSection_->setVisible(gif);
}

void SettingsExportTab::change(const ExportOptions& next)
{
    // A segment also reports a click when it is already checked; this comparison keeps such a
    // click from writing the record.
    if (next == options_)
        return;
    options_ = next;
    // Only the stored copy is sanitised here; options_ and the controls keep the record as picked.
    exportDefaults_.store(options_.sanitized());
    // Needed even though the clicked control already shows its new value, because a new format
    // changes which rows are visible.
    refresh();
}

} // namespace vantrel

#include "moc_SettingsExportTab.cpp"
