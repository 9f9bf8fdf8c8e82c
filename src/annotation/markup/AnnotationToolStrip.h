#pragma once

#include "annotation/markup/AnnotationEditTool.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

class QShortcut;

namespace vantrel {

class AnnotationEditingState;

// The plain-letter shortcut of one tool button: while enabled, typing the letter with no
// modifier anywhere in the button's window clicks the button; while disabled nothing is bound.
class ToolShortcut final : public QObject {
    Q_OBJECT
public:
    ToolShortcut(QChar key, bool enabled, QAbstractButton* button);
    ~ToolShortcut() override;

    QChar key() const { return key_; }
    bool isEnabled() const;
    void setEnabled(bool enabled);

private:
    QChar key_;
    QShortcut* shortcut_ = nullptr;
};

// The row of tool buttons of the edit toolbar. A click on a button (or its letter, while
// shortcuts are on) makes its tool current, or select when it already is; the current tool
// lives in the editing state, and the strip follows it whoever changes it.
class AnnotationToolStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 2;
    static constexpr int kPadding = 2;
    static constexpr qreal kCornerRadius = 7;
    static constexpr int kButtonWidth = 26;
    static constexpr int kButtonHeight = 20;
    static constexpr qreal kButtonCornerRadius = 5;
    static constexpr qreal kSymbolSize = 14;

    AnnotationToolStrip(QList<AnnotationEditTool> tools, AnnotationEditingState& state, bool shortcutsEnabled,
                        QWidget* parent = nullptr);
    ~AnnotationToolStrip() override;

    const QList<AnnotationEditTool>& tools() const { return tools_; }
    bool shortcutsEnabled() const { return shortcutsEnabled_; }
    void setShortcutsEnabled(bool enabled);

    std::optional<AnnotationEditTool> hovered() const { return hovered_; }
    // The button of `tool`, or null when the strip does not show it.
    QAbstractButton* button(AnnotationEditTool tool) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ToolButton;
    friend class ToolButton;

    void toolChanged();
    void buttonClicked(AnnotationEditTool tool);
    void enter(AnnotationEditTool tool);
    void leave(AnnotationEditTool tool);

    QList<AnnotationEditTool> tools_;
    AnnotationEditingState& state_;
    bool shortcutsEnabled_;
    std::optional<AnnotationEditTool> hovered_;
    QList<ToolButton*> buttons_;
    QList<ToolShortcut*> shortcuts_;
};

} // namespace vantrel
