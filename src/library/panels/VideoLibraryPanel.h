#pragma once

#include "library/panels/LibraryPanel.h"

namespace vantrel {

class VideoLibraryModel;
class TimelineHost;

// The videos folder as a grid of posters in the video editor's rail: a click appends a
// recording to the timeline, the badges count the clips cut from it.
class VideoLibraryPanel : public LibraryPanel {
    Q_OBJECT
public:
    // The host owns both objects; they outlive the panel.
    VideoLibraryPanel(VideoLibraryModel& library, TimelineHost& model, QWidget* parent = nullptr);
    ~VideoLibraryPanel() override;

    // A file size as the panel writes it: SI units, and an empty file's size in words.
    static QString sizeText(qint64 bytes);

private:
    VideoLibraryModel& library_;
    TimelineHost& model_;
};

} // namespace vantrel
