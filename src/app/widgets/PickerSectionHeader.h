#pragma once

#include <QLabel>

namespace vantrel {

// The small upper-case caption above a group of picker cells. The title is shown verbatim
// as plain text (never as markup), drawn in upper case; the stored title is unchanged.
class PickerSectionHeader final : public QLabel {
    Q_OBJECT
public:
    static constexpr qreal kFontSize = 10;
    static constexpr qreal kLetterSpacing = 0.4;
    static constexpr int kVerticalPadding = 4;
    static constexpr qreal kTextOpacity = 0.5;

    explicit PickerSectionHeader(const QString& title, QWidget* parent = nullptr);
    ~PickerSectionHeader() override;

    QString title() const;
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace vantrel
