#pragma once

#include "capture/AudioDeviceInfo.h"

#include <QList>

namespace vantrel::AudioDevices {

// The microphones the user can pick: every input of the sound server that is not the monitor
// of an output, sorted by name (sortedByName). There is no separate default entry: with no
// chosen id the recording uses the server's default input. Empty when no server answers.
// Synchronous: it asks the sound server and waits for the answer.
QList<AudioDeviceInfo> availableMicrophones();

// Sorts stably by name: ascending under the current locale's case-insensitive collation;
// names that compare equal keep their order.
QList<AudioDeviceInfo> sortedByName(QList<AudioDeviceInfo> devices);

} // namespace vantrel::AudioDevices
