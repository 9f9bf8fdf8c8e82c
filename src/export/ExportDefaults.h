#pragma once

#include "export/ExportOptions.h"

class QString;

namespace vantrel {

class UserDefaults;

// The one owner of the export choices stored under "export.options": the last export's
// choices, which the editor reads when its window opens and stores when an export is asked
// for, and the default that the settings window's export tab edits and its reset restores.
// Every reader and writer of that key goes through it. Main thread only.
class ExportDefaults {
public:
    // Reads and writes `defaults`, which outlives it.
    explicit ExportDefaults(UserDefaults& defaults);

    static QString key();

    // The stored choices, or the default ones when none are stored or they do not read back,
    // sanitized.
    ExportOptions options() const;
    // Stores `options` as they are, replacing the stored ones.
    void store(const ExportOptions& options);
    // Stores the default choices.
    void reset();

    UserDefaults& defaults() const { return *defaults_; }

private:
    UserDefaults* defaults_;
};

} // namespace vantrel
