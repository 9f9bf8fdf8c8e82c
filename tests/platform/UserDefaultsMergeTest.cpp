// The store writes its own changes on top of the file as it is on disk: another writer's keys
// (a second process, an editor, a sync tool) are never replaced by a stale copy from memory.
#include "platform/UserDefaults.h"
#include "helpers/TypedDefaults.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vantrel;

namespace {

using test::sameValue;
using Values = std::map<QString, DefaultsValue>;

// Every key and value of the file at `path`, as a fresh store reads it.
Values onDisk(const QString& path)
{
    UserDefaults reader(path);
    Values values;
    for (const QString& key : {QStringLiteral("k"), QStringLiteral("b"), QStringLiteral("theirs"),
                               QStringLiteral("mine"), QStringLiteral("keep"), QStringLiteral("drop")})
        if (auto value = reader.object(key))
            values.emplace(key, *value);
    return values;
}

::testing::AssertionResult sameValues(const Values& actual, const Values& expected)
{
    auto describe = [](const Values& values) {
        std::string text;
        for (const auto& [key, value] : values)
            text += key.toStdString() + "(kind " + std::to_string(value.index()) + ") ";
        return text;
    };
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "keys " << describe(actual) << "; expected " << describe(expected);
    for (const auto& [key, value] : expected) {
        const auto it = actual.find(key);
        if (it == actual.end() || !sameValue(it->second, value))
            return ::testing::AssertionFailure()
                   << "key " << key.toStdString() << " differs; keys " << describe(actual);
    }
    return ::testing::AssertionSuccess();
}

struct MergeCase {
    const char* name;
    // The file the store reads at its start.
    QByteArray before;
    // What the store does before the other writer comes.
    std::function<void(UserDefaults&)> first;
    // The whole file as the other writer leaves it.
    QByteArray other;
    // The store's next change, after the other writer.
    std::function<void(UserDefaults&)> next;
    Values expected;
};

const char* const integerOne = R"({"type": "integer", "value": 1})";

TEST(UserDefaultsMerge, ChangesGoOnTopOfTheFileAsItIsOnDisk)
{
    const auto nothing = [](UserDefaults&) {};
    const auto setB = [](UserDefaults& d) { d.set(QStringLiteral("b"), qint64{2}); };
    const MergeCase cases[] = {
        {"a key another writer added survives the store's next write of a different key", "{}",
         [](UserDefaults& d) { d.set(QStringLiteral("mine"), qint64{1}); },
         R"({"mine": {"type": "integer", "value": 1}, "theirs": {"type": "string", "value": "x"}})", setB,
         Values{{"mine", qint64{1}}, {"theirs", QStringLiteral("x")}, {"b", qint64{2}}}},
        {"a newer value on disk is not replaced by the value the store read at its start",
         QByteArray(R"({"k": )") + integerOne + "}", nothing, R"({"k": {"type": "integer", "value": 5}})", setB,
         Values{{"k", qint64{5}}, {"b", qint64{2}}}},
        {"a key another writer removed stays removed", QByteArray(R"({"k": )") + integerOne + "}", nothing, "{}", setB,
         Values{{"b", qint64{2}}}},
        {"the store's own change of a key wins over the value on disk", "{}", nothing,
         R"({"k": {"type": "integer", "value": 5}})", [](UserDefaults& d) { d.set(QStringLiteral("k"), 7.5); },
         Values{{"k", 7.5}}},
        {"a key the store removed stays removed", QByteArray(R"({"k": )") + integerOne + "}",
         [](UserDefaults& d) { d.remove(QStringLiteral("k")); }, R"({"theirs": {"type": "bool", "value": true}})", setB,
         Values{{"theirs", true}, {"b", qint64{2}}}},
        {"the store's own removal wins over the key on disk", "{}", nothing,
         R"({"k": {"type": "integer", "value": 5}, "theirs": {"type": "bool", "value": false}})",
         [](UserDefaults& d) { d.remove(QStringLiteral("k")); }, Values{{"theirs", false}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("defaults.json"));
        ASSERT_TRUE(test::writeBytes(file, c.before));
        UserDefaults store(file);
        c.first(store);
        store.flush();
        ASSERT_TRUE(test::writeBytes(file, c.other));
        c.next(store);
        store.flush();

        EXPECT_TRUE(sameValues(onDisk(file), c.expected));
        // The write brought the other writer's keys into memory as well.
        for (const auto& [key, value] : c.expected) {
            const auto held = store.object(key);
            EXPECT_TRUE(held && sameValue(*held, value)) << key.toStdString();
        }
    }
}

// A removal whose write could not be made (the file was in the way) is still applied by the
// next write that succeeds, on top of what another writer put there meanwhile.
TEST(UserDefaultsMerge, AChangeWhoseWriteFailedGoesWithTheNextWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    ASSERT_TRUE(test::writeBytes(file, QByteArray(R"({"keep": )") + integerOne + R"(, "drop": )" + integerOne + "}"));
    UserDefaults store(file);

    // For a moment the settings path is a folder: the write is skipped and logged.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("defaults.json")));
    {
        test::LogCapture log("app.vantrel.defaults");
        store.remove(QStringLiteral("drop"));
        store.flush();
        EXPECT_EQ(log.lines().size(), 1);
    }
    EXPECT_FALSE(store.contains(QStringLiteral("drop")));

    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("defaults.json")));
    ASSERT_TRUE(test::writeBytes(file, QByteArray(R"({"keep": )") + integerOne + R"(, "drop": )" + integerOne
                                           + R"(, "theirs": {"type": "data", "value": "aGk="}})"));
    store.set(QStringLiteral("mine"), QStringLiteral("m"));
    store.flush();

    EXPECT_TRUE(sameValues(onDisk(file),
                           Values{{"keep", qint64{1}}, {"theirs", QByteArray("hi")}, {"mine", QStringLiteral("m")}}));
}

// A file damaged after the store read it is kept aside as at start-up, and the store writes
// what it holds in its place.
TEST(UserDefaultsMerge, AFileDamagedSinceTheStartIsKeptAsideAtTheNextWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    ASSERT_TRUE(test::writeBytes(file, QByteArray(R"({"keep": )") + integerOne + "}"));
    UserDefaults store(file);
    const QByteArray damaged = R"({"keep": {"type": "integer", "value": )";
    ASSERT_TRUE(test::writeBytes(file, damaged));

    test::LogCapture log("app.vantrel.defaults");
    store.set(QStringLiteral("mine"), true);
    store.flush();

    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral("defaults.json.damaged-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readBytes(dir.filePath(aside.first())), damaged);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(aside.first()));
    EXPECT_TRUE(sameValues(onDisk(file), Values{{"keep", qint64{1}}, {"mine", true}}));
}

// Another process writes every kind of value while this store runs; this store's next write
// keeps all of them, each as its own kind.
TEST(UserDefaultsMerge, ValuesAnotherProcessWroteMeanwhileSurviveThisStoresWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults store(file);
    store.set(QStringLiteral("mine"), qint64{1});
    store.flush();

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(VANTREL_DEFAULTS_WRITER), {file});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    store.set(QStringLiteral("later"), qint64{2});
    store.flush();

    UserDefaults reopened(file);
    EXPECT_EQ(reopened.integer(QStringLiteral("mine")), 1);
    EXPECT_EQ(reopened.integer(QStringLiteral("later")), 2);
    for (const auto& c : test::typedCases()) {
        SCOPED_TRACE(c.key);
        const auto stored = reopened.object(QString::fromUtf8(c.key));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(sameValue(*stored, c.value));
    }
}

} // namespace
