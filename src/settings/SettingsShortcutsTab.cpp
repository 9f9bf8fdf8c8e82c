#include "settings/SettingsShortcutsTab.h"

#include "app/widgets/KeyCaptureView.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

using Target = HotKeysModel::Target;

// Text sizes of the settings pages, in logical pixels.
constexpr qreal kCalloutSize = 12;
constexpr qreal kCaptionSize = 10;
constexpr int kRowPaddingH = 14;
constexpr int kRowPaddingV = 10;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    return PanelStyle::font(size, weight);
}

QFont monospacedCalloutFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(kCalloutSize));
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QColor secondaryText(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A symbol of ours when it is drawn, else the style's closest standard icon.
QIcon symbolOrStandard(const QWidget* widget, const QString& sfName, QStyle::StandardPixmap standard,
                       const QColor& color, qreal size)
{
    if (isKnownSymbol(sfName))
        return symbolIcon(sfName, color, size);
    return widget->style()->standardIcon(standard, nullptr, widget);
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A card of rows with an optional heading above it and an optional footnote below it.
struct Section {
    QWidget* widget;
    QVBoxLayout* rows;
};

Section makeSection(const QString& title, const QString& footnote, QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    if (!title.isEmpty()) {
        QLabel* heading = makeLabel(title, textFont(kCaptionSize, QFont::DemiBold), section);
        heading->setObjectName(QStringLiteral("sectionTitle"));
        heading->setContentsMargins(2, 0, 0, 0);
        setTextColor(heading, secondaryText(section));
        layout->addWidget(heading);
    }

    auto* card = new QFrame(section);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setStyleSheet(QStringLiteral("QFrame#settingsCard { background: palette(base); "
                                       "border: 1px solid rgba(128, 128, 128, 40); border-radius: 10px; }"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    layout->addWidget(card);

    if (!footnote.isEmpty()) {
        QLabel* note = makeLabel(footnote, textFont(kCaptionSize), section);
        note->setObjectName(QStringLiteral("sectionFootnote"));
        note->setWordWrap(true);
        note->setContentsMargins(2, 0, 0, 0);
        setTextColor(note, PanelStyle::withAlpha(section->palette().color(QPalette::WindowText), 0.45));
        layout->addWidget(note);
    }
    return {section, rows};
}

// A thin line between two rows, starting where the row text starts.
QWidget* makeDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(kRowPaddingH, 0, 0, 0);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
    layout->addWidget(line);
    return holder;
}

} // namespace

SettingsShortcutsTab::SettingsShortcutsTab(HotKeysModel& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setObjectName(QStringLiteral("shortcutsTab"));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    // 1. The warning line, shown while the model has a warning.
    warningLine_ = new QWidget(content);
    warningLine_->setObjectName(QStringLiteral("shortcutsWarning"));
    auto* warningLayout = new QHBoxLayout(warningLine_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(6);
    auto* warningIcon = new QLabel(warningLine_);
    warningIcon->setPixmap(symbolOrStandard(this, QStringLiteral("exclamationmark.triangle.fill"),
                                            QStyle::SP_MessageBoxWarning, PanelStyle::orange(), kCaptionSize + 2)
                               .pixmap(qRound(kCaptionSize + 2)));
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningText_ = makeLabel(QString(), textFont(kCaptionSize), warningLine_);
    warningText_->setObjectName(QStringLiteral("shortcutsWarningText"));
    warningText_->setWordWrap(true);
    setTextColor(warningText_, PanelStyle::orange());
    warningLayout->addWidget(warningText_, 1);
    column->addWidget(warningLine_);

    // 2. Record & annotate. The footnote is shown as written, like every section footnote.
    //: Settings, Shortcuts tab, section title
    Section record = makeSection(tr("Record & annotate"),
                                 QStringLiteral("A per-mode key switches to that mode and starts recording right "
                                                "away; while recording, it stops."),
                                 content);
    //: Settings, Shortcuts tab, row title
    record.rows->addWidget(makeRow(tr("Record / stop"),
                                   //: Settings, Shortcuts tab, subtitle of the "Record / stop" row
                                   tr("Uses the recording source you have selected."), Target::forRecord()));
    for (const CaptureMode mode : allCaptureModes) {
        record.rows->addWidget(makeDivider(content));
        //: Settings, Shortcuts tab, row title; %1 is a recording mode ("Full screen", "Selection", "Window")
        record.rows->addWidget(makeRow(tr("Record: %1").arg(label(mode)), QString(), Target::forRecordMode(mode)));
    }
    record.rows->addWidget(makeDivider(content));
    //: Settings, Shortcuts tab, row title
    record.rows->addWidget(makeRow(tr("Annotate on screen"), QString(), Target::forAnnotation()));
    column->addWidget(record.widget);

    // 3. Screenshots.
    //: Settings, Shortcuts tab, section title
    Section shots = makeSection(tr("Screenshots"), QString(), content);
    //: Settings, Shortcuts tab, row title
    shots.rows->addWidget(makeRow(tr("Capture"),
                                  //: Settings, Shortcuts tab, subtitle of the "Capture" row
                                  tr("Uses the capture mode you have selected."), Target::forScreenshot()));
    for (const ScreenshotMode mode : allScreenshotModes) {
        shots.rows->addWidget(makeDivider(content));
        //: Settings, Shortcuts tab, row title; %1 is a screenshot mode ("Full screen", "Region", "Window")
        shots.rows->addWidget(makeRow(tr("Capture: %1").arg(label(mode)), QString(), Target::forScreenshotMode(mode)));
    }
    column->addWidget(shots.widget);

    // 4. Leave every mode.
    //: Settings, Shortcuts tab, section title
    Section leave = makeSection(tr("Leave every mode"), QString(), content);
    //: Settings, Shortcuts tab, row title
    leave.rows->addWidget(makeRow(tr("Cancel every mode"),
                                  //: Settings, Shortcuts tab, subtitle of the "Cancel every mode" row
                                  tr("Closes overlays, drops the selected region, turns annotation off, stops "
                                     "recording."),
                                  Target::forCancelAll()));
    column->addWidget(leave.widget);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&model, &HotKeysModel::capturingChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::warningChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::combosChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::workingChanged, this, &SettingsShortcutsTab::refresh);
    refresh();
}

SettingsShortcutsTab::~SettingsShortcutsTab()
{
    // Nothing is left to show the model's news to.
    if (model_)
        model_->disconnect(this);
    endRecording();
}

void SettingsShortcutsTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    endRecording();
}

bool SettingsShortcutsTab::event(QEvent* event)
{
    // Sent to the window and passed down to every visible child, this tab included.
    if (event->type() == QEvent::WindowDeactivate)
        endRecording();
    return QWidget::event(event);
}

void SettingsShortcutsTab::endRecording()
{
    if (model_ && model_->capturing())
        model_->stop();
}

QWidget* SettingsShortcutsTab::makeRow(const QString& title, const QString& subtitle, const Target& target)
{
    Row row{target, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    row.widget = new QWidget(this);
    row.widget->setObjectName(QStringLiteral("shortcutRow.") + target.actionId());
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH, kRowPaddingV);
    layout->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* titleLabel = makeLabel(title, textFont(kCalloutSize, QFont::Medium), row.widget);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    text->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* subtitleLabel = makeLabel(subtitle, textFont(kCaptionSize), row.widget);
        subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
        subtitleLabel->setWordWrap(true);
        setTextColor(subtitleLabel, secondaryText(row.widget));
        text->addWidget(subtitleLabel);
    }
    layout->addLayout(text, 1);
    layout->addSpacing(12);

    // The chord and its buttons, while the row is not recording.
    row.idleControls = new QWidget(row.widget);
    auto* idle = new QHBoxLayout(row.idleControls);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(8);
    row.combo = makeLabel(QString(), monospacedCalloutFont(), row.idleControls);
    row.combo->setObjectName(QStringLiteral("comboLabel"));
    setTextColor(row.combo, secondaryText(row.widget));
    idle->addWidget(row.combo, 0, Qt::AlignVCenter);

    //: Settings, Shortcuts tab, marker beside a hot key that the desktop did not accept
    row.notWorking = makeLabel(tr("Not working"), textFont(kCaptionSize, QFont::DemiBold), row.idleControls);
    row.notWorking->setObjectName(QStringLiteral("notWorkingLabel"));
    setTextColor(row.notWorking, PanelStyle::orange());
    //: Settings, Shortcuts tab, tooltip of the "Not working" marker
    row.notWorking->setToolTip(tr("This shortcut does not respond: another program uses the combination, or the "
                                  "keyboard has no such key. Choose another combination."));
    idle->addWidget(row.notWorking, 0, Qt::AlignVCenter);

    //: Settings, Shortcuts tab, button that records a new key combination
    auto* change = new QPushButton(tr("Change"), row.idleControls);
    change->setObjectName(QStringLiteral("changeButton"));
    change->setFont(textFont(kCalloutSize));
    change->setAutoDefault(false);
    idle->addWidget(change, 0, Qt::AlignVCenter);

    auto* reset = new QToolButton(row.idleControls);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setIcon(symbolOrStandard(reset, QStringLiteral("arrow.counterclockwise"), QStyle::SP_BrowserReload,
                                    palette().color(QPalette::ButtonText), 14));
    reset->setAutoRaise(true);
    //: Settings, Shortcuts tab, help text of the button that restores a hot key's default
    reset->setToolTip(tr("Reset to default"));
    reset->setAccessibleName(reset->toolTip());
    idle->addWidget(reset, 0, Qt::AlignVCenter);
    layout->addWidget(row.idleControls, 0, Qt::AlignVCenter);

    // The prompt, while the row records; the capture field joins it then.
    row.captureControls = new QWidget(row.widget);
    auto* capture = new QHBoxLayout(row.captureControls);
    capture->setContentsMargins(0, 0, 0, 0);
    capture->setSpacing(0);
    //: Settings, Shortcuts tab, shown while a new key combination is being recorded
    QLabel* prompt = makeLabel(tr("Press a combination… (Esc cancels)"), textFont(kCaptionSize), row.captureControls);
    prompt->setObjectName(QStringLiteral("capturePrompt"));
    setTextColor(prompt, PanelStyle::orange());
    capture->addWidget(prompt, 0, Qt::AlignVCenter);
    row.captureControls->hide();
    layout->addWidget(row.captureControls, 0, Qt::AlignVCenter);

    connect(change, &QPushButton::clicked, this, [this, target] {
        if (model_)
            model_->begin(target);
    });
    connect(reset, &QToolButton::clicked, this, [this, target] {
        if (model_)
            model_->reset(target);
    });

    rows_.push_back(row);
    return row.widget;
}

void SettingsShortcutsTab::refresh()
{
    if (!model_)
        return;
    const std::optional<QString> warning = model_->warning();
    warningText_->setText(warning.value_or(QString()));
    warningLine_->setVisible(warning.has_value());
    for (Row& row : rows_)
        refreshRow(row);
}

void SettingsShortcutsTab::refreshRow(Row& row)
{
    const bool recording = model_->capturing() == row.target;
    row.idleControls->setVisible(!recording);
    row.captureControls->setVisible(recording);

    if (recording && !row.field) {
        auto* field = new KeyCaptureView(row.captureControls);
        field->setObjectName(QStringLiteral("keyCaptureView"));
        field->setFixedSize(1, 1);
        const Target target = row.target;
        field->onCapture = [this, target](const HotKeyCombo& combo) {
            if (model_)
                model_->apply(combo, target);
        };
        field->onCancel = [this] {
            if (model_)
                model_->stop();
        };
        row.captureControls->layout()->addWidget(field);
        field->show();
        row.field = field;
    } else if (!recording && row.field) {
        // Possibly called from inside the field's own key handling: removed later.
        KeyCaptureView* field = row.field;
        row.field = nullptr;
        field->onCapture = nullptr;
        field->onCancel = nullptr;
        field->hide();
        field->deleteLater();
    }

    const HotKeyCombo combo = model_->combo(row.target);
    const bool notWorking = model_->isNotWorking(row.target);
    row.combo->setText(combo.display);
    QFont font = row.combo->font();
    font.setStrikeOut(notWorking);
    row.combo->setFont(font);
    row.notWorking->setVisible(notWorking);
}

QWidget* SettingsShortcutsTab::row(const Target& target) const
{
    for (const Row& row : rows_) {
        if (row.target == target)
            return row.widget;
    }
    return nullptr;
}

KeyCaptureView* SettingsShortcutsTab::captureField() const
{
    for (const Row& row : rows_) {
        if (row.field)
            return row.field;
    }
    return nullptr;
}

} // namespace vantrel
