#pragma once

#include <QObject>
#include <QString>

namespace kestrin {

// Lets one instance run per user. The first holds a lock; a later start finds it held, asks the
// running instance to show its window and ends.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // True when this instance may run. False when another one holds the guard (it has then been
    // asked to show itself) or the guard could not be set up.
    virtual bool acquire() = 0;

Q_SIGNALS:
    // A later start asked this instance to show its window.
    void showRequested();
};

} // namespace kestrin
