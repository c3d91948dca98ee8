/*
 * Checks that a write counts as a change when the stored value really differs, both through the
 * bare helper and through a property setter that emits a signal. Sample supplies that setter, and
 * since its Q_OBJECT class lives in a source file, the moc output is included at the end.
 */
#include "Mvvm/AssignIfChanged.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QString>

#include <limits>

using Pelmo::Mvvm::assignIfChanged;
using Pelmo::Mvvm::setAndNotify;

namespace {

class Sample : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    QString name() const { return name_; }
    void setName(const QString& name) { setAndNotify(name_, name, this, &Sample::nameChanged); }

signals:
    void nameChanged();

private:
    QString name_;
};

} // namespace

TEST(MvvmAssignIfChanged, NotifiesOnlyOnChange) {
    Sample sample;
    QSignalSpy spy(&sample, &Sample::nameChanged);

    sample.setName(QStringLiteral("张三"));
    sample.setName(QStringLiteral("张三"));
    EXPECT_EQ(spy.count(), 1);
    sample.setProperty("name", QStringLiteral("李四")); // through the meta-object, as QML writes
    sample.setName(QString());
    // One signal came from the two equal writes, then one from the property write and one from
    // clearing the name.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(sample.name().isEmpty());
}

TEST(MvvmAssignIfChanged, AssignReportsChangeForConvertedAndSpecialValues) {
    QString text;
    EXPECT_TRUE(assignIfChanged(text, "a")); // converted once, then compared
    EXPECT_FALSE(assignIfChanged(text, "a"));
    EXPECT_EQ(text, QStringLiteral("a"));

    double value = 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(assignIfChanged(value, nan));
    EXPECT_FALSE(assignIfChanged(value, nan)); // NaN to NaN is no change: no binding loop
    EXPECT_TRUE(assignIfChanged(value, 1.5));

    std::optional<bool> flag;
    EXPECT_FALSE(assignIfChanged(flag, std::optional<bool>{}));
    // An empty optional and one holding false are different values, although both could be read as
    // "not set".
    EXPECT_TRUE(assignIfChanged(flag, std::optional<bool>{false}));
}

#include "MvvmAssignIfChangedTest.moc"
