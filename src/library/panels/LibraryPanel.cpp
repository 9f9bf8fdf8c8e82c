/*
 * Builds the shared frame of a library panel and keeps it in step with the library model. The
 * constructor makes the header and a stack of two pages, placeholder and grid, and ties four model
 * signals to redraw(). A subclass then calls setUpGrid(), which adds the grid and does the first
 * redraw. From there the flow is a loop: the buttons only call the model, its signals lead to
 * redraw(), and redraw() reads the whole state again and picks the page. The widgets therefore
 * hold no state of their own that has to be kept in agreement with the model.
 */
#include "library/panels/LibraryPanel.h"
#include "app/HomePath.h"

#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "library/MediaLibraryModel.h"
#include "library/panels/BusySpinner.h"
#include "library/panels/ElidedLabel.h"
#include "library/panels/LibraryCell.h"
#include "library/panels/LibraryGrid.h"
#include "library/panels/RailChrome.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Sets both text roles, because labels draw with WindowText and buttons with ButtonText. The
// palette is a copy, so nothing changes until setPalette() hands it back.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

// Takes the font by value, so callers can pass font() and get a changed copy while the widget's
// own font stays as it is.
QFont sized(QFont font, qreal points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Makes a flat icon button that does nothing yet; the caller connects clicked and places it in a
// layout.
QToolButton* headerButton(const QString& symbol, const QString& toolTip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, EditorTheme::textSecondary(), 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The texts are moved into texts_ before the body runs, and makeHeader() relies on that for its
// tooltips. No redraw happens here: the labels stay empty until setUpGrid() or a model signal
// brings the first one.
LibraryPanel::LibraryPanel(MediaLibraryModel& library, Texts texts, QWidget* parent)
    : QWidget(parent), library_(library), texts_(std::move(texts))
{
    // A plain child widget does not paint its own background, so without this the Window colour
    // set below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, EditorTheme::surface());
    pal.setColor(QPalette::Base, EditorTheme::surface());
    pal.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    column->addWidget(RailChrome::makeDivider(this));

    content_ = new QStackedWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    // The first page added becomes the current one, so the placeholder is up until redraw()
    // chooses.
    content_->addWidget(makePlaceholder());
    content_->addWidget(makeGridPage());
    column->addWidget(content_, 1);

    // Every kind of change runs the same full redraw, so redraw() has to stay harmless when
    // several signals arrive for one change.
    connect(&library_, &MediaLibraryModel::entriesChanged, this, &LibraryPanel::redraw);
    connect(&library_, &MediaLibraryModel::isScanningChanged, this, &LibraryPanel::redraw);
    connect(&library_, &MediaLibraryModel::errorTextChanged, this, &LibraryPanel::redraw);
    connect(&library_, &MediaLibraryModel::addingURLsChanged, this, &LibraryPanel::redraw);
}

// The raw widget pointers need no delete here: the widgets are children of the panel or of its
// pages, and Qt deletes them with it.
LibraryPanel::~LibraryPanel() = default;

QWidget* LibraryPanel::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);

    auto* title = new QVBoxLayout;
    title->setSpacing(1);
    count_ = new QLabel(header);
    count_->setObjectName(QStringLiteral("count"));
    count_->setFont(sized(font(), 10, QFont::DemiBold));
    setTextColor(count_, EditorTheme::textPrimary());
    // Elides on the left, so a long path loses its beginning and keeps the folder's own name in
    // view.
    folder_ = new ElidedLabel(Qt::ElideLeft, header);
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->setFont(sized(font(), 9));
    folder_->setColor(EditorTheme::textSecondary());
    title->addWidget(count_);
    title->addWidget(folder_);
    // The stretch gives the title all spare width and keeps the spinner and the buttons at the
    // right edge.
    row->addLayout(title, 1);

    spinner_ = new BusySpinner(14, header);
    spinner_->setObjectName(QStringLiteral("scanSpinner"));
    setTextColor(spinner_, EditorTheme::textSecondary());
    // Stays hidden until redraw() finds a scan running.
    spinner_->hide();
    row->addWidget(spinner_);

    auto* rescan = headerButton(QStringLiteral("arrow.clockwise"), texts_.rescanToolTip, QStringLiteral("rescanButton"),
                                header);
    connect(rescan, &QToolButton::clicked, this, [this] { library_.refresh(); });
    row->addWidget(rescan);
    auto* open = headerButton(QStringLiteral("folder"), texts_.folderToolTip, QStringLiteral("folderButton"), header);
    connect(open, &QToolButton::clicked, this, [this] { library_.openDirectory(); });
    row->addWidget(open);
    return header;
}

QWidget* LibraryPanel::makePlaceholder()
{
    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    auto* stack = new QVBoxLayout(placeholder_);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(8);
    // This stretch and its twin after the button share the spare height, which centres the block
    // vertically.
    stack->addStretch(1);
    placeholderSymbol_ = new QLabel(placeholder_);
    placeholderSymbol_->setObjectName(QStringLiteral("placeholderSymbol"));
    placeholderSymbol_->setAlignment(Qt::AlignCenter);
    stack->addWidget(placeholderSymbol_);
    placeholderText_ = new QLabel(placeholder_);
    placeholderText_->setObjectName(QStringLiteral("placeholderText"));
    placeholderText_->setAlignment(Qt::AlignCenter);
    placeholderText_->setWordWrap(true);
    // The text can be an error message or hold a folder name. By default QLabel guesses the
    // format, and one with tags in it would be drawn as rich text.
    placeholderText_->setTextFormat(Qt::PlainText);
    placeholderText_->setFont(sized(font(), 10));
    setTextColor(placeholderText_, EditorTheme::textSecondary());
    stack->addWidget(placeholderText_);
    openFolder_ = new QPushButton(tr("Open folder"), placeholder_);
    openFolder_->setObjectName(QStringLiteral("openFolderButton"));
    connect(openFolder_, &QPushButton::clicked, this, [this] { library_.openDirectory(); });
    stack->addWidget(openFolder_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return placeholder_;
}

QWidget* LibraryPanel::makeGridPage()
{
    gridPage_ = new QWidget(this);
    gridPage_->setObjectName(QStringLiteral("gridPage"));
    auto* column = new QVBoxLayout(gridPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    errorLine_ = new QWidget(gridPage_);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    auto* line = new QHBoxLayout(errorLine_);
    line->setContentsMargins(12, 6, 6, 6);
    line->setSpacing(6);
    auto* mark = new QLabel(errorLine_);
    mark->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle"), EditorTheme::playhead(), 12).pixmap(12, 12));
    line->addWidget(mark, 0, Qt::AlignTop);
    errorText_ = new QLabel(errorLine_);
    errorText_->setObjectName(QStringLiteral("errorText"));
    errorText_->setWordWrap(true);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setFont(sized(font(), 9));
    setTextColor(errorText_, EditorTheme::textPrimary());
    line->addWidget(errorText_, 1);
    auto* dismiss = new QToolButton(errorLine_);
    dismiss->setObjectName(QStringLiteral("dismissError"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(symbolIcon(QStringLiteral("xmark"), EditorTheme::textSecondary(), 10));
    dismiss->setIconSize(QSize(10, 10));
    //: Tooltip of the button that closes the error line above a library's grid.
    dismiss->setToolTip(tr("Dismiss"));
    // Clears the error in the model instead of hiding the line; the line goes with the next redraw
    // that finds no error. Hiding it here alone would let any later redraw bring it back.
    connect(dismiss, &QToolButton::clicked, this, [this] { library_.setError(std::nullopt); });
    line->addWidget(dismiss, 0, Qt::AlignTop);
    errorLine_->hide();
    column->addWidget(errorLine_);

    scrollArea_ = new QScrollArea(gridPage_);
    scrollArea_->setObjectName(QStringLiteral("scrollArea"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area fit the grid to the viewport's width, from which the grid works out its
    // height.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the viewport keeps its width when the content outgrows it, so the
    // cells do not change size as files come in.
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scrollArea_, 1);
    return gridPage_;
}

// Needs the scroll area from the constructor. The grid is made without a parent because
// setWidget() takes ownership of it. The closing redraw() fills the grid and the header for the
// first time.
void LibraryPanel::setUpGrid(int rowHeight, std::function<LibraryCell*(const MediaLibraryEntry&, QWidget*)> factory)
{
    grid_ = new LibraryGrid(scrollArea_, rowHeight, std::move(factory));
    scrollArea_->setWidget(grid_);
    redraw();
}

void LibraryPanel::showPlaceholder(const QString& symbol, const QString& text, bool withOpenFolder)
{
    placeholderSymbol_->setPixmap(
        symbolIcon(symbol, EditorTheme::textSecondary(), 26).pixmap(26, 26, QIcon::Normal, QIcon::On));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept beside it as a
    // property.
    placeholderSymbol_->setProperty("symbol", symbol);
    placeholderText_->setText(text);
    openFolder_->setVisible(withOpenFolder);
    content_->setCurrentWidget(placeholder_);
}

// Chooses the page from the error and the entry count. An error with 0 entries fills the
// placeholder and offers the folder button; an error with 5 entries shows the grid with the error
// line above it; 0 entries without an error give "Scanning…" or the empty text.
void LibraryPanel::redraw()
{
    const QList<MediaLibraryEntry>& entries = library_.entries();
    const QString directory = library_.directory();

    count_->setText(texts_.countText(static_cast<int>(entries.size())));
    folder_->setText(abbreviatedHomePath(directory));
    folder_->setToolTip(directory);
    spinner_->setVisible(library_.isScanning());

    const std::optional<QString>& error = library_.errorText();
    // Tested first, so in an empty library an error wins over the "Scanning…" text.
    if (error && entries.isEmpty()) {
        showPlaceholder(QStringLiteral("exclamationmark.triangle"), *error, true);
    } else if (!entries.isEmpty()) {
        errorText_->setText(error.value_or(QString()));
        errorLine_->setVisible(error.has_value());
        content_->setCurrentWidget(gridPage_);
    } else {
        showPlaceholder(texts_.emptySymbol,
                        library_.isScanning() ? QStringLiteral("Scanning…")
                                              : texts_.emptyText(QFileInfo(directory).fileName()),
                        false);
    }
    // Null until setUpGrid() has run. The entries go in before the refresh, so the cells read
    // their state for the current files; the refresh is needed even for an unchanged list, as the
    // host's counts may have moved. An empty list is passed on too, so no old one stays behind the
    // placeholder.
    if (grid_) {
        grid_->setEntries(entries);
        grid_->refreshCells();
    }
}

} // namespace vantrel

#include "moc_LibraryPanel.cpp"
