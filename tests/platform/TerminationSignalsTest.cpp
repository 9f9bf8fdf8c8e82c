// The termination signals reach the program's main thread once; a second one ends it at
// once. A real child process (helpers/SignalListenerMain.cpp) gets real signals.
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class SignalListener {
public:
    explicit SignalListener(const char* mode)
    {
        process_.start(QStringLiteral(VANTREL_SIGNAL_LISTENER), {QString::fromLatin1(mode)});
    }
    ~SignalListener()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    bool waitForOutput(const QByteArray& line)
    {
        return QTest::qWaitFor(
                   [&] {
                       output_ += process_.readAllStandardOutput();
                       return output_.contains(line) || process_.state() == QProcess::NotRunning;
                   },
                   30000)
               && (output_ += process_.readAllStandardOutput()).contains(line);
    }
    bool waitForEnd() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(30000); }
    void send(int signal) const { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    QProcess& process() { return process_; }
    const QByteArray& output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

} // namespace

TEST(TerminationSignalsTest, EachSignalReachesTheMainThreadAndTheProgramEndsCleanly)
{
    struct Case {
        int signal;
        const char* line;
    };
    for (const Case& c :
         {Case{SIGTERM, "received SIGTERM"}, Case{SIGINT, "received SIGINT"}, Case{SIGHUP, "received SIGHUP"}}) {
        SCOPED_TRACE(c.line);
        SignalListener listener("quit");
        ASSERT_TRUE(listener.waitForOutput("ready"));
        listener.send(c.signal);
        ASSERT_TRUE(listener.waitForOutput(c.line)) << listener.output().toStdString();
        ASSERT_TRUE(listener.waitForEnd());
        EXPECT_EQ(listener.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(listener.process().exitCode(), 0);
    }
}

// While the first signal is still being handled (a recording being saved), a second one,
// of any of the three kinds, ends the process at once by that signal.
TEST(TerminationSignalsTest, ASecondSignalEndsTheProgramAtOnce)
{
    struct Case {
        int first;
        int second;
    };
    for (const Case& c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGHUP, SIGTERM}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        SignalListener listener("linger");
        ASSERT_TRUE(listener.waitForOutput("ready"));
        listener.send(c.first);
        ASSERT_TRUE(listener.waitForOutput("received")) << listener.output().toStdString();
        EXPECT_EQ(listener.output().count("received"), 1);
        listener.send(c.second);
        ASSERT_TRUE(listener.waitForEnd());
        EXPECT_EQ(listener.process().exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(listener.process().exitCode(), c.second);
        listener.output();
        EXPECT_EQ(listener.output().count("received"), 1);
    }
}

// Started under `nohup` (SIGHUP ignored), the program keeps ignoring SIGHUP; the others still
// take the Quit road.
TEST(TerminationSignalsTest, ASignalIgnoredAtStartStaysIgnored)
{
    const auto previous = std::signal(SIGHUP, SIG_IGN); // inherited by the child
    SignalListener listener("quit");
    std::signal(SIGHUP, previous);
    ASSERT_TRUE(listener.waitForOutput("ready"));
    listener.send(SIGHUP);
    listener.send(SIGTERM);
    ASSERT_TRUE(listener.waitForOutput("received SIGTERM")) << listener.output().toStdString();
    ASSERT_TRUE(listener.waitForEnd());
    EXPECT_EQ(listener.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listener.process().exitCode(), 0);
    EXPECT_FALSE(listener.output().contains("SIGHUP"));
}
