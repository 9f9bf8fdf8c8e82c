/*
 * Adapts the media layer's player to the editor's interface: its signals are passed on as the
 * editor's own, and items are repacked into its type.
 */
#include "editor/engine/MediaPreviewPlayer.h"

namespace vantrel {

MediaPreviewPlayer::MediaPreviewPlayer(Clock& clock, QObject* parent) : PreviewPlayer(parent), player_(clock)
{
    connect(&player_, &media::MediaPlayer::rateChanged, this, &PreviewPlayer::rateChanged);
    // The media layer's failure names the file it could not read.
    connect(&player_, &media::MediaPlayer::failed, this, &PreviewPlayer::failed);
}

MediaPreviewPlayer::~MediaPreviewPlayer() = default;

void MediaPreviewPlayer::replaceCurrentItem(std::optional<Item> item)
{
    // Clearing is handled first, since the repacking below reads through item, which must hold a
    // value there.
    if (!item) {
        player_.replaceCurrentItem(std::nullopt);
        return;
    }
    player_.replaceCurrentItem(media::PlayerItem{std::move(item->composition), std::move(item->videoComposition),
                                                 item->seeksWaitForVideoComposition});
}

} // namespace vantrel

#include "moc_MediaPreviewPlayer.cpp"
