/*
 * Builds a fixed-width about panel from top to bottom in its constructor, and turns a feedback
 * address into a mailto link. feedbackUrl() decides whether an address is usable: the constructor
 * asks it once and sets up both feedback buttons from the answer, and openFeedbackEmail() asks it
 * again on each click. Both buttons work from the trimmed address kept in feedbackAddress_.
 * Closing is left to the owner through onClose_, which the "Close" button calls; the Return and
 * Enter shortcuts go through a click on that button.
 */
#include "app/widgets/LicenseView.h"

#include "app/widgets/ApplicationIcon.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr qreal kSecondaryOpacity = 0.6;

QFont styled(qreal size, QFont::Weight weight)
{
    return PanelStyle::font(size, weight);
}

// The format is fixed to plain text so that a string passed in, such as the version, is shown
// literally even if it looks like markup.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// Sets the alpha of the label's own text colour and keeps its hue. The colour is read from the
// current palette group, but setColor() without a group writes it to all of them.
void makeSecondary(QLabel* label)
{
    QPalette pal = label->palette();
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(kSecondaryOpacity));
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

// "Free edition (beta)" on an orange-to-pink capsule.
class EditionBadge final : public QLabel {
public:
    explicit EditionBadge(const QString& text, QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(styled(PanelStyle::kCaptionSize, QFont::DemiBold));
        // These margins count in the label's size hint, so the capsule is 20 pixels wider and 8
        // taller than the label would be without them.
        setContentsMargins(10, 4, 10, 4);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The enclosing block ends this painter before QLabel::paintEvent() opens its own,
            // since a widget can have only one active painter at a time. Painting the capsule
            // first leaves the text on top of it.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing, true);
            QLinearGradient gradient(rect().topLeft(), rect().topRight());
            gradient.setColorAt(0, PanelStyle::orange());
            gradient.setColorAt(1, PanelStyle::pink());
            // Half the height makes the ends full half circles: a badge 24 pixels high gets a
            // radius of 12.
            const qreal r = height() / 2.0;
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(rect()), r, r);
            p.fillPath(capsule, gradient);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

QString LicenseView::authorName()
{
    return QStringLiteral("Vantrel developers");
}

// Every way of failing returns an empty QUrl, so callers need to test only isValid().
QUrl LicenseView::feedbackUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Strict mode refuses a malformed address, such as one with a space inside, where the tolerant
    // mode would repair it and open a message to something else.
    QUrl url(QStringLiteral("mailto:") + trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    //: Application name, used as the subject of the feedback e-mail
    const QString subject = QCoreApplication::translate("LicenseView", "Vantrel");
    // Encoding keeps a translated name from breaking the query: an ampersand becomes %26 instead
    // of starting a new field. The encoded bytes are ASCII, so fromLatin1() loses nothing.
    // setQuery() replaces the whole query, so one already present in the address is dropped.
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void LicenseView::openFeedbackEmail(const QString& address)
{
    const QUrl url = feedbackUrl(address);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

LicenseView::LicenseView(const QString& version, const QString& feedbackAddress, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), version_(version), feedbackAddress_(feedbackAddress.trimmed()), onClose_(std::move(onClose))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    // The view takes its size from the layout's size hint and cannot be resized by the user, so
    // its height follows the wrapped note and the translated texts.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setPixmap(applicationIcon(kIconSide, devicePixelRatioF()));
    // Whatever size the pixmap comes in, it is drawn to fill the square label.
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    //: Application name in the about window
    auto* name = plainLabel(tr("Vantrel"), styled(PanelStyle::kTitle3Size, QFont::Bold), this);
    name->setAlignment(Qt::AlignHCenter);
    titleBlock->addWidget(name, 0, Qt::AlignHCenter);
    //: Version line of the about window; %1 is the version
    auto* versionLabel = plainLabel(tr("Version %1").arg(version), PanelStyle::captionFont(), this);
    makeSecondary(versionLabel);
    titleBlock->addWidget(versionLabel, 0, Qt::AlignHCenter);
    column->addLayout(titleBlock);

    //: Licence window edition line
    column->addWidget(new EditionBadge(tr("Free edition (beta)"), this), 0, Qt::AlignHCenter);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // 340 - 2 * 24 = 292, which together with the layout's margins gives exactly the view's width.
    // The note below uses the same width.
    divider->setFixedWidth(kWidth - 2 * kPadding);
    column->addWidget(divider);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const QFont callout = PanelStyle::calloutFont();
    //: Row label in the about window
    auto* authorLabel = plainLabel(tr("Author"), callout, this);
    makeSecondary(authorLabel);
    grid->addWidget(authorLabel, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(plainLabel(authorName(), styled(PanelStyle::kCalloutSize, QFont::Medium), this), 0, 1,
                    Qt::AlignLeft | Qt::AlignVCenter);
    //: Row label in the about window
    auto* emailLabel = plainLabel(tr("Email"), callout, this);
    makeSecondary(emailLabel);
    grid->addWidget(emailLabel, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Settled once, as the address does not change after construction. The click handlers build
    // their link with the same function, so what enables the buttons is also what they open.
    const bool canSendFeedback = feedbackUrl(feedbackAddress_).isValid();
    emailButton_ = new QPushButton(this);
    emailButton_->setFlat(true);
    if (canSendFeedback)
        emailButton_->setCursor(Qt::PointingHandCursor);
    // In a dialog, an auto-default button becomes the default one when it gets the focus, which
    // would take that role from "Close". "Send feedback" turns it off for the same reason.
    emailButton_->setAutoDefault(false);
    {
        QFont f = callout;
        f.setUnderline(canSendFeedback);
        emailButton_->setFont(f);
        // A link's blue only while it can be followed; disabled, it draws as disabled text.
        QPalette pal = emailButton_->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::ButtonText, QColor(0, 122, 255));
        emailButton_->setPalette(pal);
        // An address with an ampersand must not turn into a mnemonic.
        QString shown = feedbackAddress_;
        // Only the button's text is changed: "a&b" is set as "a&&b" and drawn as "a&b", while the
        // link is built from feedbackAddress_.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        //: About window, in place of the feedback address when the build has none
        emailButton_->setText(canSendFeedback ? shown : tr("Not set up"));
        // No colour is given here, which leaves the text to the palette set above.
        emailButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    }
    //: Tooltip of the feedback address, and of "Send feedback", when the build has no address
    const QString noAddress = tr("No feedback address is set up in this build.");
    //: Tooltip of the feedback address in the about window
    emailButton_->setToolTip(canSendFeedback ? tr("Email the author") : noAddress);
    emailButton_->setEnabled(canSendFeedback);
    connect(emailButton_, &QPushButton::clicked, this, [this] { openFeedbackEmail(feedbackAddress_); });
    grid->addWidget(emailButton_, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Equal stretches on both sides keep the grid at its natural width in the middle of the row.
    auto* gridHolder = new QHBoxLayout;
    gridHolder->addStretch(1);
    gridHolder->addLayout(grid);
    gridHolder->addStretch(1);
    column->addLayout(gridHolder);

    //: Licence window note
    auto* note = plainLabel(
        tr("A free beta — expect rough edges. Feedback and bug reports are welcome at the email above."),
        PanelStyle::captionFont(), this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    note->setFixedWidth(kWidth - 2 * kPadding);
    makeSecondary(note);
    column->addWidget(note, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    //: Button in the about window
    sendFeedbackButton_ = new QPushButton(
        symbolIcon(QStringLiteral("envelope"), palette().color(QPalette::ButtonText), 14), tr("Send feedback"), this);
    sendFeedbackButton_->setAutoDefault(false);
    sendFeedbackButton_->setEnabled(canSendFeedback);
    // Qt shows tooltips on disabled widgets too, so the reason can be read there.
    if (!canSendFeedback)
        sendFeedbackButton_->setToolTip(noAddress);
    connect(sendFeedbackButton_, &QPushButton::clicked, this, [this] { openFeedbackEmail(feedbackAddress_); });
    //: Button in the about window
    closeButton_ = new QPushButton(tr("Close"), this);
    // A default button answers Return only inside a QDialog; the shortcuts below cover other
    // windows.
    closeButton_->setDefault(true);
    // Prominent, tinted orange.
    closeButton_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 5px;"
                       " padding: 4px 16px; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { outline: none; }")
            .arg(PanelStyle::orange().name(), PanelStyle::orange().darker(120).name()));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        // The handler may be empty, and the button then does nothing: the view does not close its
        // window itself.
        if (onClose_)
            onClose_();
    });
    buttons->addStretch(1);
    buttons->addWidget(sendFeedbackButton_, 0, Qt::AlignVCenter);
    buttons->addWidget(closeButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Return and Enter run "Close", wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys in Qt, so each needs its own shortcut.
        // Going through click() runs the same handler as the mouse does.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, closeButton_, &QPushButton::click);
    }

    setFixedWidth(kWidth);
}

LicenseView::~LicenseView() = default;

QString LicenseView::version() const
{
    return version_;
}

// This button and the two below are children of the view, created in its constructor: the pointers
// are not null, and callers must neither delete them nor use them after the view is gone.
QPushButton* LicenseView::closeButton() const
{
    return closeButton_;
}

QPushButton* LicenseView::sendFeedbackButton() const
{
    return sendFeedbackButton_;
}

QPushButton* LicenseView::emailButton() const
{
    return emailButton_;
}

} // namespace vantrel

#include "moc_LicenseView.cpp"
