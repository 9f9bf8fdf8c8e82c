/*
 * Claims the X11 CLIPBOARD selection on a connection of its own and answers other clients'
 * requests from the offer on a background thread. The constructor settles ownership before it
 * starts the thread; from then on the thread alone uses the connection, until the destructor has
 * joined it. A picture goes out whole or in parts by the INCR protocol, and may first be held back
 * until released_ is set. askedForPicture_ and sentPicture_ record how far a picture request has
 * come.
 */
#include "support/ClipboardOwner.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vantrel::test {

namespace {

// Waits for the server's answer. The 0 asks it to create the atom if no client has used the name
// yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name)
{
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

// Filled by the constructor before the thread starts and then used by run() alone, so it needs no
// lock.
struct ClipboardOwner::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> offered; // in the offer's order
    // A picture request waiting for release().
    std::optional<xcb_selection_request_event_t> withheld;
    // The picture being sent in parts.
    struct Sending {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray bytes;
        // How many bytes have been written so far, which is also where the next part begins.
        qsizetype offset = 0;
        // Set with the empty last part, so that the requestor's deleting that part does not start
        // another.
        bool ended = false;
    };
    std::optional<Sending> sending;

    // Tells the requestor that its answer is ready in `property`, or refused when that is
    // XCB_ATOM_NONE. The data must be written to the property first; the flush then sends both in
    // that order.
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) const
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }
};

ClipboardOwner::ClipboardOwner(Offer offer) : offer_(std::move(offer)), state_(std::make_unique<State>())
{
    State& s = *state_;
    s.connection = xcb_connect(nullptr, nullptr);
    // No thread is started here, and the destructor copes: it joins only a joinable thread, and a
    // failed connection must still be disconnected.
    if (xcb_connection_has_error(s.connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data;
    s.window = xcb_generate_id(s.connection);
    xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, s.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    s.clipboard = intern(s.connection, "CLIPBOARD");
    s.targets = intern(s.connection, "TARGETS");
    s.incr = intern(s.connection, "INCR");
    // Filled before the selection is claimed, as requests may come right after. Index i here and
    // in offer_.targets mean the same target, which the lookups in run() rely on.
    for (const auto& [target, bytes] : offer_.targets)
        s.offered.push_back(intern(s.connection, target.toLatin1()));
    xcb_set_selection_owner(s.connection, s.window, s.clipboard, XCB_CURRENT_TIME);
    // Claiming the selection brings no reply, so the owner is read back to learn whether it
    // worked.
    auto* owner = xcb_get_selection_owner_reply(s.connection, xcb_get_selection_owner(s.connection, s.clipboard),
                                                nullptr);
    owns_ = owner && owner->owner == s.window;
    std::free(owner);
    thread_ = std::thread([this] { run(); });
}

ClipboardOwner::~ClipboardOwner()
{
    // The thread sees this within about 20 ms when idle; the connection may go only after the
    // join.
    quit_ = true;
    if (thread_.joinable())
        thread_.join();
    xcb_disconnect(state_->connection);
}

// One loop serves requests, the release of a held picture and the parts of a transfer, so these
// never overlap.
void ClipboardOwner::run()
{
    State& s = *state_;
    const auto startSending = [&](const xcb_selection_request_event_t& request, qsizetype index) {
        const QByteArray& bytes = offer_.targets[index].second;
        if (!offer_.inParts) {
            // Marked before it leaves: the reader may have it, and be asked, before this thread
            // runs again.
            sentPicture_ = true;
            xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                request.target, 8, static_cast<uint32_t>(bytes.size()), bytes.constData());
            s.notify(request, request.property);
            return;
        }
        // Told the whole size first; each part follows once the requestor has taken the one
        // before (deleted the property).
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Property changes on another client's window are reported only if asked for. Asked before
        // the INCR property is written, so its deletion cannot be missed.
        xcb_change_window_attributes(s.connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
        // The INCR value is a lower bound on the size, so 0 is a valid way to say nothing about
        // it.
        const auto size = offer_.statesSize ? static_cast<uint32_t>(bytes.size()) : 0u;
        xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, s.incr, 32, 1,
                            &size);
        s.sending = State::Sending{request.requestor, request.property, request.target, bytes};
        s.notify(request, request.property);
    };
    while (!quit_ && !xcb_connection_has_error(s.connection)) {
        if (s.withheld && released_) {
            const xcb_selection_request_event_t request = *s.withheld;
            // Cleared before sending, so the held request is answered once.
            s.withheld.reset();
            for (qsizetype i = 0; i < offer_.targets.size(); ++i)
                if (s.offered[std::size_t(i)] == request.target)
                    startSending(request, i);
        }
        xcb_generic_event_t* event = xcb_poll_for_event(s.connection);
        if (!event) {
            // Waits at most 20 ms rather than for the next event, because quit_ and released_
            // change without one.
            pollfd descriptor{xcb_get_file_descriptor(s.connection), POLLIN, 0};
            (void)::poll(&descriptor, 1, 20);
            continue;
        }
        // The top bit marks events sent by another client: 0x9e becomes 0x1e, a selection request.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            // Copied, because a held request outlives the event, which is freed at the end of the
            // pass.
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (request.target == s.targets) {
                // TARGETS itself leads the list, so two offered targets give three atoms. With
                // format 32 the length counts atoms, not bytes.
                std::vector<xcb_atom_t> list{s.targets};
                list.insert(list.end(), s.offered.begin(), s.offered.end());
                xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()), list.data());
                s.notify(request, request.property);
            } else {
                // Stays -1 for a target that is not offered, which is then refused.
                qsizetype index = -1;
                for (qsizetype i = 0; i < offer_.targets.size(); ++i)
                    if (s.offered[std::size_t(i)] == request.target)
                        index = i;
                if (index < 0) {
                    s.notify(request, XCB_ATOM_NONE);
                } else if (offer_.targets[index].first.startsWith(QLatin1String("image/"))) {
                    askedForPicture_ = true;
                    if (offer_.withhold && !released_)
                        s.withheld = request;
                    else
                        startSending(request, index);
                } else {
                    const QByteArray& bytes = offer_.targets[index].second;
                    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        request.target, 8, static_cast<uint32_t>(bytes.size()), bytes.constData());
                    s.notify(request, request.property);
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY && s.sending) {
            const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            State::Sending& sending = *s.sending;
            // Writing a part also reports a change of this property, as a new value; only a
            // deletion means that the requestor has taken it.
            if (change.window == sending.requestor && change.atom == sending.property
                && change.state == XCB_PROPERTY_DELETE && !sending.ended) {
                // With 250 bytes and parts of 100, four deletions bring 100, 100, 50 and 0 bytes.
                // The first deletion is that of the INCR property itself.
                const qsizetype part = std::min<qsizetype>(offer_.partBytes, sending.bytes.size() - sending.offset);
                // The empty part that ends the transfer, marked before it leaves.
                if (part == 0) {
                    sending.ended = true;
                    sentPicture_ = true;
                }
                xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, sending.requestor, sending.property,
                                    sending.type, 8, static_cast<uint32_t>(part),
                                    sending.bytes.constData() + sending.offset);
                xcb_flush(s.connection);
                sending.offset += part;
            }
        }
        std::free(event);
    }
}

} // namespace vantrel::test
