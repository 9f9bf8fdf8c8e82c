/*
 * Forwards opening and revealing of files to FileManager through one stateless object shared by
 * the whole process.
 */
#include "platform/Workspace.h"

#include "platform/FileManager.h"

namespace vantrel {
namespace {

class DesktopWorkspace final : public Workspace {
public:
    void open(const QString& path) override { FileManager::open(path); }
    void reveal(const QString& path) override { FileManager::reveal(path); }
};

} // namespace

Workspace& Workspace::system()
{
    // Built on the first call, even when threads race, and destroyed at exit; callers only borrow
    // the reference.
    static DesktopWorkspace workspace;
    return workspace;
}

} // namespace vantrel
