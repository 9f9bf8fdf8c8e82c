#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrel {

// The container that holds the content of a floating panel.
//
// The first click on an inactive panel acts at once: the press that activates the window
// is also delivered to the control under the pointer (the container takes no focus of its
// own and swallows no press, whatever the panel's activation attributes are).
// An owner that wants right-clicks sets onRightMouseDown: it then runs once per right press
// inside the container and the hosted widgets see neither that press nor its release nor
// the context-menu request the press would make. Without it, right presses are handled as
// in any widget. Left-button, key and wheel events are never touched. Main thread only.
class FirstMouseHostingView : public QWidget {
    Q_OBJECT
public:
    // Hosts `content` (may be null), filling the container. Takes ownership of it.
    explicit FirstMouseHostingView(QWidget* content = nullptr, QWidget* parent = nullptr);
    ~FirstMouseHostingView() override;

    QWidget* content() const;
    // Replaces the hosted content; the previous content is deleted.
    void setContent(QWidget* content);

    const std::function<void()>& onRightMouseDown() const;
    void setOnRightMouseDown(std::function<void()> handler);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindowHandle();
    bool containsGlobal(const QPointF& globalPos) const;

    QPointer<QWidget> content_;
    QPointer<QObject> watchedWindow_;
    std::function<void()> onRightMouseDown_;
    bool swallowingRightButton_ = false;
};

} // namespace vantrel
