// The control's properties: creation values, storage, copies, the design
// refresh rule and the encoding getter.
#include "kestrin/control/rkestrin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control_host.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/configurations.h"

using namespace kestrin;
using kestrin::test::errorKindOf;
using kestrin::test::HostSite;

// Runs on a control that has only been constructed, with no paint and no setter call, so each
// value read here comes from creation alone.
TEST(RKestrinCreation, EveryPropertyHasItsCreationValue) {
    HostSite site;
    RKestrin c(site);
    EXPECT_EQ(c.BackColor(), 0xFFFFFFu);
    EXPECT_EQ(c.BarColor(), 0u);
    EXPECT_EQ(c.PreferredConfiguration(), CONFIGURATION_15X15_COMPACT);
    EXPECT_EQ(c.code(), "AZTEC TEST");
    EXPECT_EQ(c.CodeBinary().count(), 0);
    EXPECT_EQ(c.Margin(), 30);
    EXPECT_EQ(c.encoding(), ENC_NORMAL);
    EXPECT_EQ(c.ModuleSize(), 4);
    EXPECT_EQ(c.ErrorCorrectionLevel(), 23);
    EXPECT_TRUE(c.ProcessTilde());
    EXPECT_TRUE(c.Redraw());
    EXPECT_EQ(c.paintedWidth(), 0);
    EXPECT_EQ(c.paintedHeight(), 0);
    EXPECT_FALSE(c.standAlone());
    EXPECT_TRUE(c.AutoConfigurate());
    EXPECT_FALSE(c.StructuredAppend());
    EXPECT_EQ(c.StructuredAppendCounter(), 1);
    EXPECT_EQ(c.StructuredAppendIndex(), 1);
    EXPECT_EQ(c.ConfigurationType(), CONFIGURATION_ANY);
    EXPECT_EQ(c.FileId(), "ABC");
    EXPECT_FALSE(c.ReaderInitilization());
    EXPECT_EQ(c.rune(), -1);
    EXPECT_FALSE(c.UseBinary());
    EXPECT_EQ(c.Compaction(), 0);
    // The Compaction property reads 0 while the options built for the encoder carry
    // Compaction::Exact, so a stored 0 has to map to Exact.
    EXPECT_EQ(c.encodeOptions().compaction, Compaction::Exact) << "the control keeps its own rules";
}

TEST(RKestrinCreation, StateTablesAndSurface) {
    HostSite site;
    // The surface gets another colour before the control exists. The later check for 0xFFFFFF can
    // then pass only if construction wrote to the surface, not because the surface already had
    // that colour.
    site.surface().BackColor(0x123456);
    RKestrin c(site);
    EXPECT_EQ(c.bitmap(), nullptr) << "no encoding at creation";
    EXPECT_EQ(c.selectedConfiguration(), -1);
    EXPECT_TRUE(c.controlChars().empty());
    EXPECT_FALSE(c.designMode());
    EXPECT_TRUE(c.firstPaint());
    EXPECT_EQ(site.surface().BackColor(), 0xFFFFFFu) << "BackColor goes through its setter";
    EXPECT_EQ(site.refreshes, 0) << "no drawing at creation";
    // The tables are the built-once ones.
    EXPECT_EQ(&c.symbolConfigs(), &symbolConfigs());
    // The addresses are compared, not the contents, so a control that held its own equal copy of a
    // table would fail.
    EXPECT_EQ(&c.charTable(), &charTable());
    EXPECT_EQ(c.symbolConfigs()[0].width, 15);
    EXPECT_EQ(c.symbolConfigs()[35].width, 151);
}

// The setters take out-of-range values such as a margin of -12 or a level of 150 and raise no
// error; an exception from any of them would fail the test. Code that uses these properties cannot
// assume a checked range.
TEST(RKestrinProperties, ValuesAreStoredWithoutComplaint) {
    RKestrin c;
    c.ModuleSize(0);
    c.Margin(-12);
    c.ErrorCorrectionLevel(150);
    c.PreferredConfiguration(99);
    c.encoding(7);
    c.ConfigurationType(9);
    c.rune(-40);
    c.StructuredAppendIndex(30);
    c.Compaction(5);
    EXPECT_EQ(c.ModuleSize(), 0);
    EXPECT_EQ(c.Margin(), -12);
    EXPECT_EQ(c.ErrorCorrectionLevel(), 150);
    EXPECT_EQ(c.PreferredConfiguration(), 99);
    EXPECT_EQ(c.encoding(), 7);
    EXPECT_EQ(c.ConfigurationType(), 9);
    EXPECT_EQ(c.rune(), -40);
    EXPECT_EQ(c.StructuredAppendIndex(), 30);
    EXPECT_EQ(c.Compaction(), 5);
    EXPECT_TRUE(c.Redraw()) << "no setter touches another property";
}

TEST(RKestrinProperties, CodeBinaryIsCopiedBothWays) {
    RKestrin c;
    CodeArray mine({65, 66, 67});
    c.CodeBinary(mine);
    // Changes the caller's array after the set. If the control shared its storage, the first
    // element would now read 90 instead of 65.
    mine.elements[0] = 90;
    EXPECT_EQ(c.CodeBinary(), CodeArray({65, 66, 67})) << "the setter stored a copy";
    CodeArray got = c.CodeBinary();
    got.elements[1] = 90;
    // Growing the returned array as well as editing it covers the length: the stored array must
    // still have three elements.
    got.elements.push_back(1);
    EXPECT_EQ(c.CodeBinary(), CodeArray({65, 66, 67})) << "the getter returned a copy";
}

TEST(RKestrinProperties, BackColorIsAppliedToTheSurface) {
    RKestrin c;
    c.BackColor(0x00FF00);
    EXPECT_EQ(c.surface().BackColor(), 0x00FF00u);
    // Cls fills the surface with its current back colour, so the pixel shows that the setter
    // reached the drawing state and not just the stored property.
    c.surface().Cls();
    EXPECT_EQ(c.surface().pixel(0, 0), 0x00FF00u);
}

TEST(RKestrinProperties, EncodingGetterOverflowsOnAWideStoredValue) {
    RKestrin c;
    runtime::PropertyBag bag;
    // The bag is filled from the control first, so that azEncoding is the one entry that differs
    // when it is read back.
    c.WriteProperties(bag);
    bag.WriteProperty("azEncoding", runtime::Variant::longInteger(70000));
    c.ReadProperties(bag);
    EXPECT_EQ(c.encodingValue(), 70000);
    // The stored value is wider than the getter's result: 70000 is above 32767, the 16-bit
    // maximum. Reading the property bag accepts it and encodingValue() returns it whole; the error
    // comes only when encoding() narrows it.
    EXPECT_EQ(errorKindOf([&] { (void)c.encoding(); }), ErrorKind::Overflow);
    // The lowest 16-bit value still passes the getter, and setting it replaces the wide value, so
    // the overflow does not stick.
    c.encoding(-32768);
    EXPECT_EQ(c.encoding(), -32768);
}

// ---- the design refresh rule ----------------------------------------------------

namespace {

struct SetterCase {
    const char* name;
    std::function<void(RKestrin&)> set;
    // True when one call must cause exactly one refresh in a design-mode control that has been
    // painted and is not standAlone.
    bool refreshes;
};

// The cases run in order on one control and their values stay set. Several store the value already
// there, such as rune(-1) or StructuredAppend(false), and still expect a refresh: the rule depends
// on the call, not on a change. The standAlone case writes back its own value so that later cases
// are not suppressed, and the setters after Redraw(false) must still refresh.
const std::vector<SetterCase>& setterCases() {
    static const std::vector<SetterCase> cases = {
        {"BackColor", [](RKestrin& c) { c.BackColor(0x0000FF); }, true},
        {"BarColor", [](RKestrin& c) { c.BarColor(0xFF0000); }, true},
        {"PreferredConfiguration", [](RKestrin& c) { c.PreferredConfiguration(2); }, true},
        {"code", [](RKestrin& c) { c.code("OTHER"); }, true},
        {"CodeBinary",
         [](RKestrin& c) {
             c.CodeBinary(CodeArray({1, 2}));
         },
         true},
        {"Margin", [](RKestrin& c) { c.Margin(10); }, false},
        {"encoding", [](RKestrin& c) { c.encoding(ENC_BINARY); }, false},
        {"ModuleSize", [](RKestrin& c) { c.ModuleSize(2); }, true},
        {"ErrorCorrectionLevel", [](RKestrin& c) { c.ErrorCorrectionLevel(40); }, true},
        {"ProcessTilde", [](RKestrin& c) { c.ProcessTilde(false); }, false},
        {"Redraw", [](RKestrin& c) { c.Redraw(false); }, false},
        {"standAlone", [](RKestrin& c) { c.standAlone(c.standAlone()); }, false},
        {"AutoConfigurate", [](RKestrin& c) { c.AutoConfigurate(false); }, false},
        {"StructuredAppend", [](RKestrin& c) { c.StructuredAppend(false); }, true},
        {"StructuredAppendCounter", [](RKestrin& c) { c.StructuredAppendCounter(3); }, true},
        {"StructuredAppendIndex", [](RKestrin& c) { c.StructuredAppendIndex(2); }, true},
        {"ConfigurationType", [](RKestrin& c) { c.ConfigurationType(CONFIGURATION_FULL); }, true},
        {"FileId", [](RKestrin& c) { c.FileId("XYZ"); }, true},
        {"ReaderInitilization", [](RKestrin& c) { c.ReaderInitilization(false); }, true},
        {"rune", [](RKestrin& c) { c.rune(-1); }, true},
        {"UseBinary", [](RKestrin& c) { c.UseBinary(false); }, false},
        {"Compaction", [](RKestrin& c) { c.Compaction(1); }, true},
    };
    return cases;
}

// A control in a host that is in design mode, after its first paint.
class DesignMode : public ::testing::Test {
protected:
    // Declared before the control, which is constructed with it; members are destroyed in reverse
    // order, so the site also outlives the control.
    HostSite site{120, 120, /*userMode=*/false};
    RKestrin control{site};
    void SetUp() override {
        // The control learns its mode at the first paint, so without this call designMode() would
        // still be false and no setter would refresh.
        site.raisePaint();
        ASSERT_TRUE(control.designMode());
        site.refreshes = 0;
    }
};

}  // namespace

TEST_F(DesignMode, RefreshingSettersRepaintAndTheOthersDoNot) {
    for (const SetterCase& s : setterCases()) {
        // Counts per case, so one wrong setter is reported by name and does not upset the cases
        // after it.
        const int before = site.refreshes;
        s.set(control);
        EXPECT_EQ(site.refreshes - before, s.refreshes ? 1 : 0) << s.name;
    }
}

TEST_F(DesignMode, ModuleSizeRepaintsAtOnceWithTheNewValueButMarginWaits) {
    control.ModuleSize(2);
    EXPECT_EQ(site.refreshes, 1);
    // Margin 30 plus 15 modules of 2 gives 60. A refresh made before the value was stored would
    // have painted with the old size 4 and given 30 + 15 * 4 = 90.
    EXPECT_EQ(control.paintedWidth(), 30 + 15 * 2) << "the repaint saw the stored value";
    control.Margin(10);
    EXPECT_EQ(site.refreshes, 1);
    EXPECT_EQ(control.paintedWidth(), 60) << "Margin shows only at the next paint";
    site.raisePaint();
    // The new margin of 10 plus the unchanged 30 for the modules gives 40.
    EXPECT_EQ(control.paintedWidth(), 10 + 30);
}

TEST_F(DesignMode, StandAloneSuppressesEveryRefresh) {
    control.standAlone(true);
    for (const SetterCase& s : setterCases()) {
        if (std::string(s.name) == "standAlone") continue;
        s.set(control);
    }
    // The count also covers the standAlone(true) call itself, which must not refresh either.
    EXPECT_EQ(site.refreshes, 0);
}

// Covers the two ways the refresh condition can fail: a design-mode host whose control has not
// been painted, and a painted control whose host is not in design mode.
TEST(RKestrinRefresh, NoSetterRepaintsAtRunTimeOrBeforeTheFirstPaint) {
    HostSite designHost{120, 120, false};
    RKestrin unpainted(designHost);  // design mode is learned only at the first paint
    HostSite runHost;
    RKestrin running(runHost);
    runHost.raisePaint();
    for (const SetterCase& s : setterCases()) {
        s.set(unpainted);
        s.set(running);
    }
    EXPECT_EQ(designHost.refreshes, 0);
    EXPECT_EQ(runHost.refreshes, 0);
}
