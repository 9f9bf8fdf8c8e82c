#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace vantrel::test {

// Another program holding the clipboard (the CLIPBOARD selection) on the test's X server: a
// connection of its own and a thread that answers requests as a real owner does. It offers
// its targets in order (TARGETS lists them); an "image/…" target is sent in parts (INCR) of
// `partBytes`, stating its whole size first (or, without `statesSize`, 0 as the least size),
// or at once in one property when not `inParts`, and only once release() is called when
// `withhold` is set, however long that takes; any other target is sent at once. A target it
// does not offer is refused.
class ClipboardOwner {
public:
    struct Offer {
        QList<std::pair<QString, QByteArray>> targets;
        int partBytes = 64 * 1024;
        bool withhold = false;
        bool inParts = true;
        bool statesSize = true;
    };

    explicit ClipboardOwner(Offer offer);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Whether the clipboard is this owner's (the X server said so).
    bool owns() const { return owns_; }
    // Whether someone asked for a picture (and is waiting for it while withheld).
    bool askedForPicture() const { return askedForPicture_; }
    // Lets a withheld picture go.
    void release() { released_ = true; }
    // Whether a picture was sent to its end.
    bool sentPicture() const { return sentPicture_; }

private:
    struct State;
    void run();

    Offer offer_;
    std::unique_ptr<State> state_;
    std::atomic<bool> owns_ = false;
    std::atomic<bool> askedForPicture_ = false;
    std::atomic<bool> released_ = false;
    std::atomic<bool> sentPicture_ = false;
    std::atomic<bool> quit_ = false;
    std::thread thread_;
};

} // namespace vantrel::test
