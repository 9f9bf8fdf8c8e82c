#pragma once

namespace vantrel::CameraBackend {

// Readies Qt Multimedia's GStreamer back end for the one thing we ask of it, the webcam. Call
// it before the first Qt Multimedia object (a video sink, a camera, the camera list) is made;
// later calls do nothing. Any thread.
//
// Qt lists cameras through a GStreamer device monitor that starts every device provider
// installed, PulseAudio's among them, for the life of the process. That one opens a sound
// server connection of its own and, in GStreamer 1.22, never releases the request it makes
// at its start, nor the one it makes on each device change the server announces (a stream
// starting anywhere on the machine is one): a small leak for every such change while the
// program runs. Our sound goes through platform/pulse and nothing lists GStreamer's sound
// devices, so that provider is ranked out here and the monitor leaves it alone. (GStreamer's
// GST_PLUGIN_FEATURE_RANK cannot do it: it ranks element factories only.)
void prepare();

} // namespace vantrel::CameraBackend
