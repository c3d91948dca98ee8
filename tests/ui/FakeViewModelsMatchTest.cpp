/*
 * Compares the Qt meta-objects of the test fakes with those of the real view models, so that a
 * layout test does not pass on a member the application lacks. missingFromReal walks the fake's
 * properties, signals and invokable methods, skips the names listed as test-only, and returns one
 * text for each that has no usable counterpart. The check runs one way: a real member that the
 * fake does not have is not reported. The first test wants an empty list for each listed pair, and
 * the second feeds in a mismatched pair to prove that the comparison can fail.
 */
#include "Dialogs/CustomDemoDialogViewModel.h"
#include "ViewModels/FeedbackViewViewModel.h"
#include "ViewModels/MainViewModel.h"
#include "ViewModels/ModifyPasswordDialogViewModel.h"
#include "ViewModels/MyDeviceViewViewModel.h"
#include "ViewModels/PendingFileViewViewModel.h"
#include "ViewModels/PrintersViewViewModel.h"
#include "ViewModels/ScanViewViewModel.h"
#include "ViewModels/SettingsViewViewModel.h"
#include "qml/FakeDialogViewModels.h"
#include "qml/FakeListPageViewModels.h"
#include "qml/FakeMainViewModel.h"
#include "qml/FakeSimplePageViewModels.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A fake of the layout tests against the real view model it stands for, with the members
// that only the tests use (recorders, helpers that fill the fake).
struct FakeAndReal {
    // Both pointers lead to static meta-objects, so no view model has to be created for the
    // comparison.
    const QMetaObject* fake;
    const QMetaObject* real;
    // Holds bare names, shared by properties and methods; one method name covers all its
    // overloads.
    QSet<QString> testOnly;
};

// Command types are recognised by name and count as interchangeable: a fake's RecordingCommand
// matches a real AsyncCommand.
bool isCommand(const QMetaType& type) {
    const QByteArray name(type.name());
    return name == "Pelmo::Mvvm::Command*" || name == "Pelmo::Mvvm::AsyncCommand*" ||
           name == "PelmoTest::RecordingCommand*";
}

// Whether a layout written against the fake's type also works with the real one's.
bool compatible(const QMetaType& fake, const QMetaType& real) {
    if (fake == real || (isCommand(fake) && isCommand(real)))
        return true;
    // A fake may declare plain QObject* where the real property has a specific QObject subclass,
    // but not the reverse: a fake with a specific type against a real QObject* is reported.
    return fake == QMetaType::fromType<QObject*>() && real.flags().testFlag(QMetaType::PointerToQObject);
}

// What the fake offers a layout that the real view model does not: a property (or one of a
// type the layouts cannot use alike), a signal or an invokable method. Writability is not
// compared: the fakes let the tests set what the real view models compute.
QStringList missingFromReal(const FakeAndReal& pair) {
    QStringList missing;
    const QMetaObject& fake = *pair.fake;
    const QMetaObject& real = *pair.real;
    // Starting at QObject's own count leaves out objectName but keeps members inherited from the
    // fakes' base classes, such as ToastManager.
    for (int i = QObject::staticMetaObject.propertyCount(); i < fake.propertyCount(); ++i) {
        const QMetaProperty property = fake.property(i);
        if (pair.testOnly.contains(QLatin1String(property.name())))
            continue;
        const int index = real.indexOfProperty(property.name());
        if (index < 0) {
            missing.append(QStringLiteral("property %1").arg(QLatin1String(property.name())));
            continue;
        }
        const QMetaProperty counterpart = real.property(index);
        if (!compatible(property.metaType(), counterpart.metaType()))
            missing.append(QStringLiteral("property %1 of type %2, real %3")
                               .arg(QLatin1String(property.name()), QLatin1String(property.typeName()),
                                    QLatin1String(counterpart.typeName())));
    }
    for (int i = QObject::staticMetaObject.methodCount(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        // Slots are passed over, so a fake's method is compared only if it is a signal or
        // Q_INVOKABLE.
        if (method.methodType() != QMetaMethod::Signal && method.methodType() != QMetaMethod::Method)
            continue;
        if (method.access() != QMetaMethod::Public || pair.testOnly.contains(QLatin1String(method.name())))
            continue;
        // The lookup uses the full signature, so a difference in parameter types counts as
        // missing; the kind is checked too because the lookup also finds slots.
        const int index = real.indexOfMethod(method.methodSignature().constData());
        if (index < 0 || real.method(index).methodType() != method.methodType())
            missing.append(QStringLiteral("%1 %2").arg(method.methodType() == QMetaMethod::Signal
                                                           ? QStringLiteral("signal")
                                                           : QStringLiteral("method"),
                                                       QLatin1String(method.methodSignature())));
    }
    return missing;
}

TEST(FakeViewModelsMatchTest, EveryFakeOffersTheLayoutsOnlyWhatItsRealViewModelHas) {
    namespace VM = Pelmo::ViewModels;
    const QSet<QString> pageCounts{QStringLiteral("activations"), QStringLiteral("deactivations"),
                                   QStringLiteral("countsChanged")};
    // One set serves both list pages: a name the fake does not have, such as appendDevice for the
    // pending files, simply matches nothing.
    const QSet<QString> listPage =
        pageCounts + QSet<QString>{QStringLiteral("sentIds"), QStringLiteral("sentIdsChanged"),
                                   QStringLiteral("appendFile"), QStringLiteral("appendDevice"),
                                   QStringLiteral("clearRows")};
    // A new fake is checked only once it has an entry here. An empty set means that the fake may
    // have no members beyond the real ones.
    const std::vector<FakeAndReal> pairs{
        {&PelmoTest::FakeMainViewModel::staticMetaObject,
         &VM::MainViewModel::staticMetaObject,
         {QStringLiteral("loginRequests"), QStringLiteral("loginRequestsChanged"),
          QStringLiteral("feedbackRuns"), QStringLiteral("feedbackRunsChanged"),
          QStringLiteral("setContent")}},
        {&PelmoTest::PrintersViewViewModel::staticMetaObject,
         &VM::PrintersViewViewModel::staticMetaObject,
         {QStringLiteral("addRequests"), QStringLiteral("helpPageRuns"), QStringLiteral("requestsChanged"),
          QStringLiteral("appendPrinter"), QStringLiteral("PrintersChanged")}},
        {&PelmoTest::PendingFileViewViewModel::staticMetaObject,
         &VM::PendingFileViewViewModel::staticMetaObject, listPage},
        {&PelmoTest::MyDeviceViewViewModel::staticMetaObject, &VM::MyDeviceViewViewModel::staticMetaObject,
         listPage},
        {&PelmoTest::FakeScanViewModel::staticMetaObject, &VM::ScanViewViewModel::staticMetaObject, {}},
        {&PelmoTest::FakeSettingsViewModel::staticMetaObject,
         &VM::SettingsViewViewModel::staticMetaObject,
         {QStringLiteral("loadSetting")}},
        {&PelmoTest::FakeFeedbackViewModel::staticMetaObject,
         &VM::FeedbackViewViewModel::staticMetaObject,
         {}},
        {&PelmoTest::FakeSignInViewModel::staticMetaObject,
         &Pelmo::Dialogs::CustomDemoDialogViewModel::staticMetaObject,
         pageCounts + QSet<QString>{QStringLiteral("okRuns"), QStringLiteral("confirmRuns"),
                                    QStringLiteral("wechatRuns"), QStringLiteral("runsChanged")}},
        {&PelmoTest::FakeModifyPasswordViewModel::staticMetaObject,
         &VM::ModifyPasswordDialogViewModel::staticMetaObject,
         {QStringLiteral("okRuns"), QStringLiteral("okRunsChanged")}},
    };
    for (const FakeAndReal& pair : pairs) {
        SCOPED_TRACE(pair.fake->className());
        // Joining the list makes a failure name all the mismatches of a pair at once.
        EXPECT_EQ(missingFromReal(pair).join(QStringLiteral("; ")).toStdString(), "")
            << "real: " << pair.real->className();
    }
}

TEST(FakeViewModelsMatchTest, TheComparisonSeesAMemberTheRealViewModelLacks) {
    // The fault this guards against: a fake printers page that takes toasts the real one never takes.
    const FakeAndReal pair{&PelmoTest::PendingFileViewViewModel::staticMetaObject,
                           &Pelmo::ViewModels::PrintersViewViewModel::staticMetaObject,
                           {}};
    // The empty test-only set hides nothing, so ToastManager and Activate(), inherited from
    // FakePageViewModel, must both turn up in the list.
    const QStringList missing = missingFromReal(pair);
    EXPECT_TRUE(missing.contains(QStringLiteral("property ToastManager")));
    EXPECT_TRUE(missing.contains(QStringLiteral("method Activate()")));
}

} // namespace
