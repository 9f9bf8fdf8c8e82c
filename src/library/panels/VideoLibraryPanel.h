#pragma once

#include <QWidget>

namespace vantrel {

class VideoLibraryModel;
class TimelineHost;

// The videos folder as a grid of posters in the video editor's rail: a click appends a
// recording to the timeline, the badges count the clips cut from it.
class VideoLibraryPanel : public QWidget {
    Q_OBJECT
public:
    // The host owns both objects; they outlive the panel.
    VideoLibraryPanel(VideoLibraryModel& library, TimelineHost& model, QWidget* parent = nullptr);
    ~VideoLibraryPanel() override;

private:
    VideoLibraryModel& library_;
    TimelineHost& model_;
};

} // namespace vantrel
