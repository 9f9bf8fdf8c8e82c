#pragma once

#include <QObject>

namespace vantrel {

// The composition root: creates the long-lived objects in their fixed order and wires them.
class VantrelApp final : public QObject {
    Q_OBJECT
public:
    VantrelApp();
    ~VantrelApp() override;
};

} // namespace vantrel
