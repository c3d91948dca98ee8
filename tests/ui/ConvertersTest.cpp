/*
 * Pins down what the value converters and the view locator give for the kinds of value QML can
 * pass, such as integers, whole doubles, null and undefined. The printer converters answer false
 * for a missing value but throw for a wrong type, while the icon converter answers both with an
 * invalid QVariant. The locator tests expect a layout URL for a page's view model and a text built
 * from the type name for the others. The tests call the converters directly, without a QML engine.
 */
#include "Converters/IconNameToPathConverter.h"
#include "Converters/IconSet.h"
#include "Converters/PrinterStateToViewConverter.h"
#include "Converters/PrinterStatusToVisibilityConverter.h"
#include "Converters/ViewLocator.h"
#include "ViewModels/MainViewModel.h"
#include "ViewModels/PrintersViewViewModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

// The name both starts and ends with ViewModel, so the expected text "Probe" shows that both
// occurrences are removed, not only the suffix.
class ViewModelProbeViewModel : public QObject {
    Q_OBJECT
};

} // namespace

namespace Pelmo::Converters {
namespace {

TEST(PrinterConvertersTest, TrueOnlyForTheirIntegerAndFalseForNullOrUndefined) {
    struct Case {
        QVariant value;
        bool state;
        bool visibility;
    };
    // State is true only for 1 and visibility only for 0, so the two are not opposites: 2 gives
    // false for both.
    const Case cases[] = {
        {QVariant(1), true, false},   {QVariant(0), false, true},
        {QVariant(2), false, false},  {QVariant(1.0), true, false}, // QML's numbers
        {QVariant(0.0), false, true}, {QVariant::fromValue(nullptr), false, false},
        {QVariant(), false, false}, // undefined, while a row is torn down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(PrinterStateToViewConverter::Convert(c.value), c.state);
        EXPECT_EQ(PrinterStatusToVisibilityConverter::Convert(c.value), c.visibility);
    }
}

TEST(PrinterConvertersTest, OtherTypesAndConversionBackFail) {
    // QVariant could convert these values to an integer, so the converters must look at the type
    // and the fraction first: 1.0 passes above, but 1.5 throws.
    for (const QVariant& wrong : {QVariant(QStringLiteral("1")), QVariant(true), QVariant(1.5)}) {
        EXPECT_THROW(PrinterStateToViewConverter::Convert(wrong), std::invalid_argument);
        EXPECT_THROW(PrinterStatusToVisibilityConverter::Convert(wrong), std::invalid_argument);
    }
    EXPECT_THROW(PrinterStateToViewConverter::ConvertBack(true), std::logic_error);
    EXPECT_THROW(PrinterStatusToVisibilityConverter::ConvertBack(true), std::logic_error);
}

TEST(IconNameToPathConverterTest, IntegersPickTheirFallbackAndOtherValuesAreUnset) {
    IconNameToPathConverter converter;
    const QString box = QString::fromLatin1(IconNameToPathConverter::Paths[3]);
    // The integers 10 and 3 must lead to the same entry, whether they come as int, double or
    // qlonglong.
    EXPECT_EQ(converter.convert(10).toString(), box);
    EXPECT_EQ(converter.convert(10.0).toString(), box);
    EXPECT_EQ(converter.convert(qlonglong(3)).toString(), box);
    EXPECT_EQ(converter.convert(0).toString(), QString::fromLatin1(IconNameToPathConverter::Paths[0]));
    // INT_MIN has no positive counterpart in int, so negating it would overflow; it must be turned
    // down just like -1.
    for (const QVariant& unset : {QVariant(), QVariant::fromValue(nullptr), QVariant(-1), QVariant(INT_MIN),
                                  QVariant(true), QVariant(2.5)})
        EXPECT_FALSE(converter.convert(unset).isValid()) << unset.typeName();
    EXPECT_FALSE(converter.convertBack(QStringLiteral("M0 0")).isValid());
}

TEST(IconNameToPathConverterTest, KeysOfTheSetGiveTheirIconsAndMissingNamesAStableFallback) {
    IconNameToPathConverter converter;
    for (const char* key : {"VeylIconPrint", "VeylIconFolderOpen", "VeylIconFile", "VeylIconSetting",
                            "VeylIconUser", "VeylIconCustomerSupport", "VeylIconPlus", "VeylIconEyeOpened"}) {
        const QString path = converter.convert(QString::fromLatin1(key)).toString();
        EXPECT_FALSE(path.isEmpty()) << key;
        EXPECT_EQ(path, IconSet::path(QString::fromLatin1(key))) << key;
    }
    // A missing name may pick whichever entry of Paths, as long as a second call picks it again.
    const QString missing = converter.convert(QStringLiteral("NoSuchIcon")).toString();
    EXPECT_EQ(converter.convert(QStringLiteral("NoSuchIcon")).toString(), missing);
    EXPECT_TRUE(std::find_if(IconNameToPathConverter::Paths.begin(), IconNameToPathConverter::Paths.end(),
                             [&](const char* p) { return missing == QLatin1String(p); }) !=
                IconNameToPathConverter::Paths.end());
    // Case matters: the comparison is ordinal.
    EXPECT_NE(converter.convert(QStringLiteral("veyliconprint")).toString(), IconSet::path("VeylIconPrint"));
}

TEST(ViewLocatorTest, PagesHaveLayoutsOtherTypesANotFoundText) {
    ViewLocator locator;
    ViewModels::PrintersViewViewModel printers;
    EXPECT_EQ(locator.viewUrl(&printers), QUrl(QStringLiteral("qrc:/Pelmo/Pages/PrintersView.qml")));
    EXPECT_TRUE(locator.notFoundText(nullptr).isEmpty());
    EXPECT_TRUE(locator.viewUrl(nullptr).isEmpty());

    ViewModels::MainViewModel main;
    EXPECT_TRUE(locator.viewUrl(&main).isEmpty());
    // The text drops the ViewModel suffix, while shortTypeName keeps it and drops only the
    // namespace.
    EXPECT_EQ(locator.notFoundText(&main), QStringLiteral("Not Found: Main"));
    ViewModelProbeViewModel probe;
    EXPECT_EQ(locator.notFoundText(&probe), QStringLiteral("Not Found: Probe"));
    EXPECT_EQ(ViewLocator::shortTypeName(&main), QStringLiteral("MainViewModel"));
}

} // namespace
} // namespace Pelmo::Converters

#include "ConvertersTest.moc"
