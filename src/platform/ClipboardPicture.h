#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>

namespace vantrel {

// The picture another program holds on the clipboard, read over a connection of its own to
// the display server, so that a large transfer, or an owner that is slow to send it, never
// holds up the thread that runs the windows. Blocking: call it on a worker.
namespace ClipboardPicture {

struct Picture {
    QString format; // its media type, "image/png" first where the owner offers it
    QByteArray bytes;
};

// How long the owner may stay silent (before its first answer, or between two parts of a
// large transfer) before the read gives up.
inline constexpr std::chrono::milliseconds defaultSilenceLimit{10'000};

// The most bytes a read takes from the owner: the largest picture taken (200 megapixels) at 4
// bytes a pixel is 800 MB, and a file of it is larger only by its container.
inline constexpr qint64 defaultByteLimit = qint64(1) << 30;

// Asks the clipboard's owner what it offers; when that is a picture and not files (no
// "text/uri-list"), reads its bytes in the first image type offered, PNG first, up to
// `byteLimit` (in parts where the owner sends it so). None when the clipboard holds no
// picture, holds files or has no owner, and when no display server is there to ask: the
// toolkit's clipboard then answers as before. Fails when the owner refuses the picture, stays
// silent for `silenceLimit`, sends more than `byteLimit` (told as soon as it states or sends
// more, the rest never read), or `stop` is requested.
std::expected<std::optional<Picture>, QString> read(std::stop_token stop,
                                                    std::chrono::milliseconds silenceLimit = defaultSilenceLimit,
                                                    qint64 byteLimit = defaultByteLimit);

} // namespace ClipboardPicture

} // namespace vantrel
