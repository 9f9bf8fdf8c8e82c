#include "settings/SettingsRows.h"

#include "app/HomePath.h"
#include "app/widgets/PanelStyle.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

// Label styles over the window's own palette: the secondary and tertiary styles are the
// text colour at reduced strength.
constexpr qreal kSecondaryAlpha = 0.55;
constexpr qreal kTertiaryAlpha = 0.35;
// The card's border, and the dividers between its rows.
constexpr qreal kBorderAlpha = 0.08;
constexpr qreal kDividerAlpha = 0.12;
constexpr qreal kCardRadius = 10;
constexpr int kRowPaddingH = 14;
constexpr int kRowPaddingV = 10;
constexpr int kHeadingIndent = 2;
// The widest the folder path of a folder row gets.
constexpr int kFolderPathWidth = 190;

QColor textColor(const QWidget* widget, qreal alpha)
{
    return PanelStyle::withAlpha(widget->palette().color(QPalette::WindowText), alpha);
}

QLabel* plainLabel(const QString& text, const QFont& font, const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

void setTextAlpha(QLabel* label, qreal alpha)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColor(label, alpha));
    label->setPalette(palette);
}

QFont rowTitleFont()
{
    return PanelStyle::font(PanelStyle::kCalloutSize, QFont::Medium);
}

QLabel* rowSubtitle(const QString& subtitle, QWidget* parent)
{
    QLabel* label = plainLabel(subtitle, PanelStyle::captionFont(), "rowSubtitle", parent);
    setTextAlpha(label, kSecondaryAlpha);
    label->setWordWrap(true);
    label->setVisible(!subtitle.isEmpty());
    return label;
}

// The title over its subtitle, as both row kinds show them.
QWidget* textBlock(QLabel*& title, QLabel*& subtitle, const QString& titleText, const QString& subtitleText,
                   QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("rowText"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    title = plainLabel(titleText, rowTitleFont(), "rowTitle", block);
    title->setWordWrap(true);
    subtitle = rowSubtitle(subtitleText, block);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return block;
}

// The rounded panel that holds a section's rows.
class SectionCard final : public QWidget {
public:
    explicit SectionCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("settingsCard")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border lies inside the card's edge.
        const QRectF outer = QRectF(rect());
        QPainterPath card;
        card.addRoundedRect(outer, kCardRadius, kCardRadius);
        painter.fillPath(card, palette().color(QPalette::Base));
        QPen pen(textColor(this, kBorderAlpha), 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5, kCardRadius - 0.5);
    }
};

// A one-pixel line that starts where the rows' text starts.
class InsetDivider final : public QWidget {
public:
    explicit InsetDivider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("settingsDivider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(kRowPaddingH, 0, width() - kRowPaddingH, 1), textColor(this, kDividerAlpha));
    }
};

// A folder path on one line, shortened in the middle to at most its field's width and set
// against the field's right edge. text() is what shows; the tooltip is the whole path.
class FolderPathLabel final : public QLabel {
public:
    explicit FolderPathLabel(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("folderPath"));
        setTextFormat(Qt::PlainText);
        setFont(PanelStyle::calloutFont());
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setMaximumWidth(kFolderPathWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setPath(const QString& shown)
    {
        full_ = shown;
        updateGeometry();
        elide();
    }

    QSize sizeHint() const override
    {
        return {std::min(fontMetrics().horizontalAdvance(full_) + 1, kFolderPathWidth), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const int room = std::min(width(), kFolderPathWidth);
        setText(fontMetrics().horizontalAdvance(full_) < room ? full_
                                                              : fontMetrics().elidedText(full_, Qt::ElideMiddle, room));
    }

    QString full_;
};

} // namespace

SettingsTabPage::SettingsTabPage(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    // Sections gather at the top; what is left of the height stays below them.
    column_->addStretch(1);
}

void SettingsTabPage::addSection(QWidget* section)
{
    column_->insertWidget(column_->count() - 1, section);
}

SettingsSection::SettingsSection(const QString& title, const QString& footnote, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    if (!title.isEmpty()) {
        QLabel* heading = plainLabel(title, PanelStyle::font(PanelStyle::kCaptionSize, QFont::DemiBold), "sectionTitle",
                                     this);
        setTextAlpha(heading, kSecondaryAlpha);
        heading->setContentsMargins(kHeadingIndent, 0, 0, 0);
        layout->addWidget(heading);
    }

    auto* card = new SectionCard(this);
    card_ = new QVBoxLayout(card);
    card_->setContentsMargins(0, 0, 0, 0);
    card_->setSpacing(0);
    layout->addWidget(card);

    footnote_ = plainLabel(QString(), PanelStyle::font(PanelStyle::kCaption2Size), "sectionFootnote", this);
    setTextAlpha(footnote_, kTertiaryAlpha);
    footnote_->setWordWrap(true);
    footnote_->setContentsMargins(kHeadingIndent, 0, 0, 0);
    layout->addWidget(footnote_);
    setFootnote(footnote);
}

void SettingsSection::addRow(QWidget* row)
{
    card_->addWidget(row);
}

void SettingsSection::addDivider()
{
    card_->addWidget(new InsetDivider(card_->parentWidget()));
}

void SettingsSection::setFootnote(const QString& footnote)
{
    footnote_->setText(footnote);
    footnote_->setVisible(!footnote.isEmpty());
}

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH, kRowPaddingV);
    layout->setSpacing(0);
    text_ = textBlock(title_, subtitle_, title, subtitle, this);
    // The text takes the room the control leaves, so a long subtitle wraps.
    layout->addWidget(text_, 1, Qt::AlignTop);
    layout->addSpacing(24);
    // The control sits in a holder whose top margin moves it down to the title's line.
    holder_ = new QWidget(this);
    holder_->setObjectName(QStringLiteral("rowControl"));
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(control_, 0, Qt::AlignRight);
    layout->addWidget(holder_, 0, Qt::AlignTop | Qt::AlignRight);
    alignFirstLines();
}

void SettingsRow::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

bool SettingsRow::event(QEvent* event)
{
    // The control asked for another size: its middle moves.
    if (event->type() == QEvent::LayoutRequest)
        alignFirstLines();
    return QWidget::event(event);
}

void SettingsRow::alignFirstLines()
{
    const int line = title_->fontMetrics().height();
    // The height the control gets: its wish within its limits (a plain widget wishes none).
    const int control = std::clamp(control_->sizeHint().height(), control_->minimumHeight(), control_->maximumHeight());
    // The shorter of the two moves down by half the difference.
    const int textTop = std::max(0, (control - line) / 2);
    const int controlTop = std::max(0, (line - control) / 2);
    if (text_->contentsMargins().top() != textTop)
        text_->setContentsMargins(0, textTop, 0, 0);
    if (holder_->contentsMargins().top() != controlTop)
        holder_->setContentsMargins(0, controlTop, 0, 0);
}

SettingsWideRow::SettingsWideRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH, kRowPaddingV);
    layout->setSpacing(6);
    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    layout->addWidget(textBlock(titleLabel, subtitleLabel, title, subtitle, this));
    control_->setParent(this);
    layout->addWidget(control_);
}

DirectoryPickerRow::DirectoryPickerRow(const QString& title, const QString& subtitle, std::optional<QString> current,
                                       QString fallback, Setter set, QWidget* parent)
    : QWidget(parent), current_(std::move(current)), fallback_(std::move(fallback)), set_(std::move(set))
{
    auto* control = new QWidget;
    auto* controls = new QHBoxLayout(control);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    path_ = new FolderPathLabel(control);
    const QFont small = PanelStyle::font(PanelStyle::kCaptionSize + 1);
    //: Settings, folder row: button that opens the folder chooser
    auto* choose = new QPushButton(tr("Choose…"), control);
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    choose->setFont(small);
    //: Settings, folder row: button that goes back to the default folder
    default_ = new QPushButton(tr("Default"), control);
    default_->setObjectName(QStringLiteral("defaultFolderButton"));
    default_->setFont(small);
    controls->addWidget(path_, 0, Qt::AlignVCenter);
    controls->addWidget(choose, 0, Qt::AlignVCenter);
    controls->addWidget(default_, 0, Qt::AlignVCenter);
    connect(choose, &QPushButton::clicked, this, &DirectoryPickerRow::choose);
    connect(default_, &QPushButton::clicked, this, [this] {
        if (set_)
            set_(std::nullopt);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsRow(title, subtitle, control, this));
    showFolders();
}

void DirectoryPickerRow::setFolders(std::optional<QString> current, QString fallback)
{
    current_ = std::move(current);
    fallback_ = std::move(fallback);
    showFolders();
}

void DirectoryPickerRow::showFolders()
{
    const QString& folder = current_ ? *current_ : fallback_;
    static_cast<FolderPathLabel*>(path_)->setPath(abbreviatedHomePath(folder));
    path_->setToolTip(folder);
    QPalette palette = path_->palette();
    palette.setColor(QPalette::WindowText, textColor(this, current_ ? 1.0 : kSecondaryAlpha));
    path_->setPalette(palette);
    default_->setVisible(current_.has_value());
}

void DirectoryPickerRow::choose()
{
    // Window-modal over the settings window; it goes with this row if the row goes first.
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The shown folder may not exist yet (the default one is made at the first save); Qt
    // would then open in the working folder, so start in the nearest one that does.
    QString start = QDir::cleanPath(current_ ? *current_ : fallback_);
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        if (parent == start)
            break;
        start = parent;
    }
    dialog->setDirectory(QFileInfo(start).isDir() ? start : QDir::homePath());
    //: Settings, folder chooser: the confirm button
    dialog->setLabelText(QFileDialog::Accept, tr("Choose folder"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (!folder.isEmpty() && set_)
            set_(folder);
    });
    dialog->open();
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const
{
    return {32, 18};
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    const QColor text = palette().color(QPalette::WindowText);
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : PanelStyle::withAlpha(text, 0.18);
    if (!isEnabled())
        fill = PanelStyle::withAlpha(fill, 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // The knob sits at the end the switch is turned to.
    const qreal knob = track.height() - 3;
    const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(PanelStyle::withAlpha(QColor(Qt::black), 0.15), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PanelStyle::withAlpha(palette().color(QPalette::Highlight), 0.6), 1));
        painter.drawRoundedRect(track, radius, radius);
    }
}

} // namespace vantrel

#include "moc_SettingsRows.cpp"
