/*
 * Fetches a picture from the X clipboard by speaking the selection protocol directly, under a
 * silence limit, a byte limit and a stop request. read() asks the owner which targets it offers,
 * orders the image types with PNG first and converts them in turn until one yields bytes. Each
 * conversion sends a request, waits for the owner's notice and reads a property on a private
 * window, part by part if the owner announces INCR. An empty result means there is no picture to
 * take here; an error means a transfer broke off or gave nothing.
 */
#include "platform/ClipboardPicture.h"

#include "platform/x11/XConnection.h"

#include <QStringList>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantrel::ClipboardPicture {

namespace {

using namespace vantrel::x11;
using Clock = std::chrono::steady_clock;

// How often a wait looks at `stop` while the owner is silent.
constexpr int pollSliceMs = 50;
// The property the owner writes into (on our own window).
constexpr const char* transferProperty = "VANTREL_CLIPBOARD";

// Runs one conversion at a time: they all share one window, one property and the refused_ flag, so
// a second must not start before the first has ended.
class Transfer {
public:
    Transfer(XConnection connection, std::stop_token stop, std::chrono::milliseconds silenceLimit, qint64 byteLimit)
        : x_(std::move(connection)), stop_(std::move(stop)), silenceLimit_(silenceLimit), byteLimit_(byteLimit)
    {
        x_.preloadAtoms({"CLIPBOARD", "TARGETS", "INCR", "text/uri-list", transferProperty});
        clipboard_ = x_.atom("CLIPBOARD");
        property_ = x_.atom(transferProperty);
        incr_ = x_.atom("INCR");
        window_ = xcb_generate_id(x_.get());
        // Never mapped; it only receives the owner's answers and the property's changes.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The property events drive transfers in parts. The owner's selection notice needs no
        // mask, as it is sent straight to the requesting window.
        xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(x_.get());
    }
    ~Transfer()
    {
        // The connection is a member and so is still open here; the window's property goes with
        // the window.
        xcb_destroy_window(x_.get(), window_);
        xcb_flush(x_.get());
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    XConnection& connection() { return x_; }

    bool hasOwner()
    {
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x_.get(), xcb_get_selection_owner(x_.get(), clipboard_), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The selection converted to `target`: its bytes and the type the owner gave them, none
    // when the owner refuses that target.
    std::expected<std::optional<std::pair<xcb_atom_t, QByteArray>>, QString> convert(xcb_atom_t target)
    {
        // Clears what an earlier conversion may have left, so that the value read later belongs to
        // this request.
        xcb_delete_property(x_.get(), window_, property_);
        xcb_convert_selection(x_.get(), window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(x_.get());
        auto answered = waitFor([&](const xcb_generic_event_t& event) {
            // The top bit marks an event sent by another client, as the owner's notice is: 159
            // masked with 0x7f gives 31, SelectionNotify.
            if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            // Set for each selection notice, but the matching one ends the wait, so its value is
            // the one that stays.
            refused_ = notify.property == XCB_ATOM_NONE;
            return notify.requestor == window_ && notify.selection == clipboard_;
        });
        if (!answered)
            return std::unexpected(answered.error());
        if (refused_)
            return std::nullopt;
        // Reading also deletes the property. If it holds INCR, that deletion tells the owner to
        // start sending.
        auto value = takeProperty(0);
        if (!value)
            return std::unexpected(value.error());
        if (value->first != incr_)
            return value;
        // The value of INCR is the least size the owner will send.
        if (value->second.size() >= 4) {
            // Turns an oversized transfer down before its first part: with a limit of 1,000,000
            // bytes, an announced 1,200,000 fails here. A smaller announcement proves nothing, so
            // the parts are counted as well.
            quint32 least = 0;
            std::memcpy(&least, value->second.constData(), 4);
            if (least > byteLimit_)
                return std::unexpected(tooLarge());
        }
        return incremental();
    }

private:
    QString tooLarge() const { return QStringLiteral("the clipboard's data is larger than %1 bytes").arg(byteLimit_); }

    // Reads the whole property and deletes it (which, in a transfer in parts, asks for the
    // next part). Fails, leaving the rest unread, when `taken` bytes already read and the
    // property's would pass the byte limit.
    std::expected<std::pair<xcb_atom_t, QByteArray>, QString> takeProperty(qint64 taken)
    {
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        // 4 MB a request: large values come in several replies.
        constexpr uint32_t chunk32 = 1u << 20;
        // The protocol counts offsets in units of 4 bytes: after a first reply of 4,194,304 bytes
        // the next starts at 1,048,576. A reply with more to follow is a multiple of 4 long, so
        // the division loses nothing.
        uint32_t offset32 = 0;
        for (;;) {
            XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                x_.get(), xcb_get_property(x_.get(), 0, window_, property_, XCB_ATOM_ANY, offset32, chunk32), nullptr));
            if (!reply)
                return std::unexpected(QStringLiteral("the clipboard's data could not be read"));
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            // Adds the earlier parts, the bytes read so far, this reply and what the server still
            // holds. A 12 MB value against a 10 MB limit therefore fails on the first reply, as 4
            // + 8, before anything is stored. The 64-bit sum does not wrap.
            if (taken + bytes.size() + length + qint64(reply->bytes_after) > byteLimit_)
                return std::unexpected(tooLarge());
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0)
                break;
            offset32 += static_cast<uint32_t>(length) / 4;
        }
        // Only once the last chunk is read, since the rest of the value would be lost with the
        // property.
        xcb_delete_property(x_.get(), window_, property_);
        xcb_flush(x_.get());
        return std::pair{type, std::move(bytes)};
    }

    // A transfer in parts (INCR): each new value of the property is the next part, until an
    // empty one.
    std::expected<std::optional<std::pair<xcb_atom_t, QByteArray>>, QString> incremental()
    {
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        for (;;) {
            auto changed = waitFor([&](const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                // Our own deletions raise events for this property too; only a new value is a
                // part.
                return notify.window == window_ && notify.atom == property_ && notify.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!changed)
                return std::unexpected(changed.error());
            // Passing the size so far makes the byte limit hold for the whole transfer, not for
            // each part.
            auto part = takeProperty(bytes.size());
            if (!part)
                return std::unexpected(part.error());
            // The empty part has been deleted like the others, which completes the exchange. The
            // type is that of the last part with data, or none if there was no such part.
            if (part->second.isEmpty())
                return std::pair{type, std::move(bytes)};
            type = part->first;
            bytes.append(part->second);
        }
    }

    // Waits for the first event that `matches`, up to the silence limit, looking at the stop
    // request meanwhile.
    template <class Matches> std::expected<void, QString> waitFor(Matches matches)
    {
        // Set anew for each wait, so a long transfer may go on as long as no single gap passes the
        // limit. Events that do not match do not extend it.
        const auto deadline = Clock::now() + silenceLimit_;
        for (;;) {
            // Empties the queue before sleeping, because xcb may hold events it has already read
            // from the socket. Events that do not match are dropped: the property change that
            // announces INCR comes before the selection notice, so it is discarded there and not
            // mistaken for the first part.
            while (XcbEvent event{xcb_poll_for_event(x_.get())}) {
                if (matches(*event))
                    return {};
            }
            if (x_.hasError())
                return std::unexpected(QStringLiteral("the connection to the X server broke"));
            if (stop_.stop_requested())
                return std::unexpected(QStringLiteral("the paste was called off"));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::unexpected(
                    QStringLiteral("the clipboard's owner sent nothing for %1 s").arg(silenceLimit_.count() / 1000.0));
            // Sleeps for the shorter of the time left and one slice: 50 ms with 1,000 ms left, 30
            // ms with 30 left. A stop request is thus noticed within about one slice.
            pollfd descriptor{xcb_get_file_descriptor(x_.get()), POLLIN, 0};
            (void)::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), pollSliceMs)));
        }
    }

    XConnection x_;
    std::stop_token stop_;
    std::chrono::milliseconds silenceLimit_;
    qint64 byteLimit_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    bool refused_ = false;
};

QString atomName(XConnection& x, xcb_atom_t atom)
{
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(x.get(), xcb_get_atom_name(x.get(), atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply is not null-terminated, so its length has to be passed along.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

} // namespace

std::expected<std::optional<Picture>, QString> read(std::stop_token stop, std::chrono::milliseconds silenceLimit,
                                                    qint64 byteLimit)
{
    // Without an X connection there is no clipboard to read here, which counts as no picture
    // rather than an error.
    auto connection = XConnection::open();
    if (!connection)
        return std::nullopt;
    Transfer transfer(std::move(*connection), stop, silenceLimit, byteLimit);
    XConnection& names = transfer.connection();
    if (!transfer.hasOwner())
        return std::nullopt;

    auto targets = transfer.convert(names.atom("TARGETS"));
    if (!targets)
        return std::unexpected(targets.error());
    // The list is an array of 4-byte atoms: 12 bytes are three targets, while 13 cannot be such a
    // list.
    if (!*targets || (*targets)->second.size() % 4 != 0)
        return std::nullopt;
    const QByteArray& list = (*targets)->second;
    QStringList offered;
    std::vector<xcb_atom_t> atoms(static_cast<std::size_t>(list.size() / 4));
    std::memcpy(atoms.data(), list.constData(), atoms.size() * 4);
    // Adds one entry for each atom, even when a name could not be read, so that offered[i] and
    // atoms[i] stay a pair.
    for (const xcb_atom_t atom : atoms)
        offered << atomName(names, atom);
    // Files are the toolkit's to read: a short list of names.
    if (offered.contains(QStringLiteral("text/uri-list")))
        return std::nullopt;
    // PNG first, then the other image types in the owner's order.
    std::vector<std::size_t> order;
    // Holds indexes into both lists. For TARGETS, image/bmp, image/png, image/jpeg the order
    // becomes 2, 1, 3.
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (offered[qsizetype(i)] == QStringLiteral("image/png"))
            order.push_back(i);
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (offered[qsizetype(i)].startsWith(QLatin1String("image/"))
            && offered[qsizetype(i)] != QStringLiteral("image/png"))
            order.push_back(i);
    if (order.empty())
        return std::nullopt;
    // A refused or empty type moves on to the next one. An error ends the whole read, whether from
    // silence, a stop request, the size limit or a broken connection.
    for (const std::size_t i : order) {
        auto picture = transfer.convert(atoms[i]);
        if (!picture)
            return std::unexpected(picture.error());
        if (*picture && !(*picture)->second.isEmpty())
            return Picture{offered[qsizetype(i)], std::move((*picture)->second)};
    }
    // The owner listed image types but delivered none, which the caller can tell from a clipboard
    // without a picture.
    return std::unexpected(QStringLiteral("the clipboard's owner did not give its picture"));
}

} // namespace vantrel::ClipboardPicture
