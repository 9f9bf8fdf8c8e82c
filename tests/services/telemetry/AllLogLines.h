/*
 * Captures Qt's log output for a test by replacing the process-wide message handler, and puts the
 * former one back at the end. Qt takes a plain function there, so handle() finds the live object
 * through a static pointer, which means that only one may exist at a time. Logging threads and the
 * reading test share the list under a mutex.
 */
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>

namespace vantrel::test {

// Every log line of every category and level, from every thread, while it lives ("category:
// message"), with the telemetry category's debug lines switched on.
class AllLogLines {
public:
    AllLogLines()
    {
        current_ = this;
        QLoggingCategory::setFilterRules(QStringLiteral("app.vantrel.telemetry.debug=true"));
        previous_ = qInstallMessageHandler(&AllLogLines::handle);
    }
    ~AllLogLines()
    {
        // The handler goes before the pointer it reads. The empty rules also drop any that were
        // set before this object.
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        current_ = nullptr;
    }
    AllLogLines(const AllLogLines&) = delete;
    AllLogLines& operator=(const AllLogLines&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The messages of one category.
    QStringList messages(const QString& category) const
    {
        QStringList found;
        // The separator keeps a category from matching longer ones that begin with its name.
        const QString prefix = category + QStringLiteral(": ");
        for (const QString& line : lines())
            if (line.startsWith(prefix))
                found.append(line.mid(prefix.size()));
        return found;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (AllLogLines* self = current_) {
            std::lock_guard lock(self->mutex_);
            self->lines_.append(QString::fromUtf8(context.category ? context.category : "default")
                                + QStringLiteral(": ") + message);
        }
    }

    static inline AllLogLines* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QStringList lines_;
};

} // namespace vantrel::test
