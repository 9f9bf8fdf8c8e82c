#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace vantrel::test {

// Collects the log lines of one logging category while it lives ("default" is the plain
// console: qDebug/qWarning without a category). Only one capture may live at a time.
class LogCapture {
public:
    explicit LogCapture(QByteArray category = QByteArrayLiteral("default")) : category_(std::move(category))
    {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = current_;
        if (!self)
            return;
        const bool isDefault = !context.category || qstrcmp(context.category, "default") == 0;
        if (self->category_ == "default" ? isDefault : (context.category && self->category_ == context.category)) {
            std::lock_guard lock(self->mutex_);
            self->lines_.append(message);
        }
    }

    static inline LogCapture* current_ = nullptr;
    QByteArray category_;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QStringList lines_;
};

} // namespace vantrel::test
