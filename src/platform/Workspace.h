#pragma once

#include <QString>

namespace vantrel {

// Opening and revealing files for the screenshot road, the libraries and their views. The application uses
// the desktop's (system()); tests hand in their own to see what was asked.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens the file with its default application.
    virtual void open(const QString& path) = 0;
    // Shows a file-viewer window with the file selected (or its folder where no file
    // manager can select it).
    virtual void reveal(const QString& path) = 0;

    static Workspace& system();
};

} // namespace vantrel
