// Persistence: the 19 keys, their order and value types, reading defaults,
// the BackColor exception and the partial load of a failing key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control_host.h"
#include "kestrin/control/rkestrin.h"
#include "kestrin/runtime/bag_file.h"

namespace fs = std::filesystem;
using namespace kestrin;
using kestrin::runtime::PropertyBag;
using kestrin::runtime::Variant;
using kestrin::runtime::VariantType;
using kestrin::test::errorKindOf;
using kestrin::test::errorMessageOf;
using kestrin::test::HostSite;

namespace {

// Non-creation values for all 19 persisted properties.
void setAllPersisted(RKestrin& c) {
    // Each literal here is repeated in expectAllPersisted, and the first nine again in
    // AWideMarginFailsAfterTheFirstNineKeys, so a changed value has to change there too.
    c.FileId("FILE7");
    c.ReaderInitilization(true);
    c.ConfigurationType(CONFIGURATION_FULL);
    c.rune(-7);
    // The escape is stored as typed: the reload is compared with this raw text, so saving must not
    // turn ~d065 into a character.
    c.code("SAVED MESSAGE ~d065");
    c.StructuredAppend(true);
    c.StructuredAppendCounter(4);
    c.StructuredAppendIndex(3);
    c.PreferredConfiguration(5);
    c.Margin(11);
    c.ModuleSize(6);
    c.encoding(ENC_BINARY);
    c.ErrorCorrectionLevel(40);
    c.AutoConfigurate(false);
    c.ProcessTilde(false);
    c.standAlone(true);
    c.BackColor(0x00FF00);
    c.BarColor(0x800080);
    c.Compaction(1);
}

// Counterpart of setAllPersisted, run on a control that was filled only by reading a bag. It takes
// the control as const, so the check goes through the getters alone.
void expectAllPersisted(const RKestrin& c) {
    EXPECT_EQ(c.FileId(), "FILE7");
    EXPECT_TRUE(c.ReaderInitilization());
    EXPECT_EQ(c.ConfigurationType(), CONFIGURATION_FULL);
    EXPECT_EQ(c.rune(), -7);
    EXPECT_EQ(c.code(), "SAVED MESSAGE ~d065");
    EXPECT_TRUE(c.StructuredAppend());
    EXPECT_EQ(c.StructuredAppendCounter(), 4);
    EXPECT_EQ(c.StructuredAppendIndex(), 3);
    EXPECT_EQ(c.PreferredConfiguration(), 5);
    EXPECT_EQ(c.Margin(), 11);
    EXPECT_EQ(c.ModuleSize(), 6);
    EXPECT_EQ(c.encoding(), ENC_BINARY);
    EXPECT_EQ(c.ErrorCorrectionLevel(), 40);
    EXPECT_FALSE(c.AutoConfigurate());
    EXPECT_FALSE(c.ProcessTilde());
    EXPECT_TRUE(c.standAlone());
    EXPECT_EQ(c.BackColor(), 0x00FF00u);
    EXPECT_EQ(c.BarColor(), 0x800080u);
    EXPECT_EQ(c.Compaction(), 1);
}

// The bag a fresh control writes.
PropertyBag savedDefaults() {
    // Each call builds its own control and returns its own bag, so a test may remove or overwrite
    // keys without touching another test's defaults.
    RKestrin c;
    PropertyBag bag;
    c.WriteProperties(bag);
    return bag;
}

}  // namespace

TEST(Persistence, WritesTheNineteenKeysInOrderWithTheirTypes) {
    const PropertyBag bag = savedDefaults();
    const VariantType T = VariantType::Text, B = VariantType::Boolean, I = VariantType::Integer,
                      L = VariantType::Long;
    // Entry i belongs to PROPERTY_KEYS[i], so a key inserted in the middle shifts both lists. The
    // colours are Long because white, 0xFFFFFF = 16777215, is beyond a 16-bit Integer, whose
    // largest value is 32767.
    const VariantType types[19] = {T, B, I, I, T, B, I, I, I, I, I, L, I, B, B, B, L, L, I};
    // An ASSERT, since the loop below indexes entries 0 to 18 and must not run on a shorter bag.
    ASSERT_EQ(bag.size(), 19u);
    for (std::size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(bag.entries()[i].first, PROPERTY_KEYS[i]);
        EXPECT_EQ(bag.entries()[i].second.type(), types[i]) << PROPERTY_KEYS[i];
    }
    EXPECT_EQ(bag.ReadProperty("azCode"), Variant::text("AZTEC TEST"));
    EXPECT_EQ(bag.ReadProperty("azBackColor"), Variant::longInteger(0xFFFFFF));
    EXPECT_EQ(bag.ReadProperty("azProcessTilde"), Variant::boolean(true));
}

TEST(Persistence, TheFileIsReadableJson) {
    // The members searched for include the single space after the colon, so the layout bagToJson
    // writes is checked along with the values. 16777215 is 0xFFFFFF in decimal.
    const std::string json = runtime::bagToJson(savedDefaults());
    for (const char* member : {"\"azFileId\": \"ABC\"", "\"azReaderInitialization\": false", "\"azRune\": -1",
                               "\"azCode\": \"AZTEC TEST\"", "\"azMargin\": 30", "\"azProcessTilde\": true",
                               "\"azBackColor\": 16777215", "\"azForeColor\": 0"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << " in\n" << json;
    }
    // Key order must survive in the text too. A missing azForeColor would give npos and pass this
    // comparison, but the loop above has already required it.
    EXPECT_LT(json.find("azFileId"), json.find("azForeColor"));
}

TEST(Persistence, SaveAndReloadThroughAFileRestoresEveryKey) {
    const fs::path file = fs::temp_directory_path() / "kestrin-persistence-roundtrip.json";
    {
        // The saving control lives only in this block, so whatever the second control holds later
        // must have come through the file.
        RKestrin saved;
        setAllPersisted(saved);
        // These two have no key. They are set to something other than their initial state so that
        // the checks after loading show they were left behind.
        saved.CodeBinary(CodeArray({1, 2, 3}));
        saved.UseBinary(true);
        PropertyBag bag;
        saved.site().raiseWriteProperties(bag);
        runtime::saveBag(bag, file.string());
    }
    HostSite site;
    RKestrin loaded(site);
    PropertyBag bag = runtime::loadBag(file.string());
    fs::remove(file);
    // The read goes through the host's event, as the save did, rather than by calling
    // ReadProperties directly. The bag is already in memory, so removing the file first does no
    // harm.
    site.raiseReadProperties(bag);
    expectAllPersisted(loaded);
    EXPECT_EQ(loaded.CodeBinary().count(), 0) << "not persisted";
    EXPECT_FALSE(loaded.UseBinary()) << "not persisted";
    // Reading only marks the work as due: Redraw is set and there is no matrix until the host
    // paints.
    EXPECT_TRUE(loaded.Redraw());
    EXPECT_EQ(loaded.bitmap(), nullptr) << "reading does not encode";
    EXPECT_EQ(site.surface().BackColor(), 0x00FF00u);

    // The round-trip values were picked to differ from the defaults, not to make a symbol
    // together. These five go back to what an empty bag reads, while the saved BackColor stays for
    // the paint to show.
    loaded.rune(-1);
    loaded.StructuredAppend(false);
    loaded.ReaderInitilization(false);
    loaded.PreferredConfiguration(0);
    loaded.AutoConfigurate(true);
    site.raisePaint();
    EXPECT_EQ(site.surface().pixel(0, 0), 0x00FF00u) << "the first paint clears to the saved BackColor";
}

TEST(Persistence, AbsentKeysReadTheirDefaults) {
    PropertyBag bag = savedDefaults();
    for (const char* key :
         {"azFileId", "azCode", "azStructuredAppendCounter", "azStructuredAppendIndex", "azProcessTilde"}) {
        bag.remove(key);
    }
    RKestrin c;
    // The control is fresh, so it holds "AZTEC TEST" and ProcessTilde true before the read. Seeing
    // "Test" and false afterwards proves that an absent key assigns its reading default, which is
    // not the creation value, instead of leaving the property alone.
    c.ReadProperties(bag);
    EXPECT_EQ(c.FileId(), "");
    EXPECT_EQ(c.code(), "Test");
    EXPECT_EQ(c.StructuredAppendCounter(), -1);
    EXPECT_EQ(c.StructuredAppendIndex(), -1);
    EXPECT_FALSE(c.ProcessTilde());
    EXPECT_EQ(c.Margin(), 30) << "a present key reads its value";
}

TEST(Persistence, AnEmptyBagReadsEveryDefault) {
    RKestrin c;
    // Moves the properties away from their defaults first; one that the read skipped would still
    // show the value set here, as the two colours do.
    setAllPersisted(c);
    PropertyBag empty;
    c.ReadProperties(empty);
    EXPECT_EQ(c.FileId(), "");
    EXPECT_FALSE(c.ReaderInitilization());
    EXPECT_EQ(c.ConfigurationType(), 0);
    EXPECT_EQ(c.rune(), -1);
    EXPECT_EQ(c.code(), "Test");
    EXPECT_FALSE(c.StructuredAppend());
    EXPECT_EQ(c.StructuredAppendCounter(), -1);
    EXPECT_EQ(c.StructuredAppendIndex(), -1);
    EXPECT_EQ(c.PreferredConfiguration(), 0) << "absent azPreferredVersion reads as 0";
    EXPECT_EQ(c.Margin(), 30);
    EXPECT_EQ(c.ModuleSize(), 4);
    EXPECT_EQ(c.encoding(), 0) << "absent azEncoding reads as 0";
    EXPECT_EQ(c.ErrorCorrectionLevel(), 23);
    EXPECT_TRUE(c.AutoConfigurate());
    // Already false after setAllPersisted; the change from true to false is shown by
    // AbsentKeysReadTheirDefaults.
    EXPECT_FALSE(c.ProcessTilde());
    EXPECT_FALSE(c.standAlone());
    EXPECT_EQ(c.BackColor(), 0x00FF00u) << "absent colours keep the current ones";
    EXPECT_EQ(c.BarColor(), 0x800080u);
    EXPECT_EQ(c.surface().BackColor(), 0x00FF00u);
    EXPECT_EQ(c.Compaction(), 0) << "absent azCompaction reads as 0, the exact encoder";
}

TEST(Persistence, ReadingInDesignModeNeitherRefreshesNorEncodes) {
    HostSite site(120, 120, /*userMode=*/false);
    RKestrin c(site);
    // Painting first gives the control a matrix and leaves no redraw pending, so the checks below
    // can tell whether reading disturbs either. The refresh count is then zeroed to cover the read
    // alone.
    site.raisePaint();
    const auto matrix = c.bitmap();
    site.refreshes = 0;
    PropertyBag bag = savedDefaults();
    bag.WriteProperty("azCode", Variant::text("NEW"));
    bag.WriteProperty("azBackColor", Variant::longInteger(0x0000FF));
    site.raiseReadProperties(bag);
    EXPECT_EQ(site.refreshes, 0);
    EXPECT_FALSE(c.Redraw());
    // Compares the handle, not the cells: the matrix from before the read is still in place
    // although the bag brought a new azCode.
    EXPECT_EQ(c.bitmap(), matrix);
    EXPECT_EQ(site.surface().BackColor(), 0x0000FFu) << "the one key applied to the surface";
}

TEST(Persistence, AWideMarginFailsAfterTheFirstNineKeys) {
    RKestrin saved;
    setAllPersisted(saved);
    PropertyBag bag;
    saved.WriteProperties(bag);
    const std::string json = runtime::bagToJson(bag);
    // Splices 40000 over the saved margin in the JSON text. The 14 skipped characters are the
    // length of "azMargin": 11, that is 10 for the quoted key, 2 for colon and space, 2 for the
    // digits, so this depends on the margin in setAllPersisted and on bagToJson's spacing.
    const std::string edited = json.substr(0, json.find("\"azMargin\": 11")) + "\"azMargin\": 40000" +
                               json.substr(json.find("\"azMargin\": 11") + 14);
    PropertyBag stored = runtime::bagFromJson(edited, "form.json");

    RKestrin c;
    // 40000 is a valid JSON number and loads into the bag; it fails only when the control reads it
    // into a 16-bit property, whose limit is 32767.
    EXPECT_EQ(errorKindOf([&] { c.ReadProperties(stored); }), ErrorKind::Overflow);
    // Reads the same bag a second time to get the message. The first nine keys are applied again
    // with the same values, so the state checked below is unaffected.
    EXPECT_NE(errorMessageOf([&] { c.ReadProperties(stored); }).find("azMargin"), std::string::npos);
    // Keys 1 to 9 are applied ...
    EXPECT_EQ(c.FileId(), "FILE7");
    EXPECT_TRUE(c.ReaderInitilization());
    EXPECT_EQ(c.ConfigurationType(), CONFIGURATION_FULL);
    EXPECT_EQ(c.rune(), -7);
    EXPECT_EQ(c.code(), "SAVED MESSAGE ~d065");
    EXPECT_TRUE(c.StructuredAppend());
    EXPECT_EQ(c.StructuredAppendCounter(), 4);
    EXPECT_EQ(c.StructuredAppendIndex(), 3);
    EXPECT_EQ(c.PreferredConfiguration(), 5);
    // ... keys 10 to 19 keep their values.
    EXPECT_EQ(c.Margin(), 30);
    EXPECT_EQ(c.ModuleSize(), 4);
    EXPECT_EQ(c.encoding(), 0);
    EXPECT_EQ(c.ErrorCorrectionLevel(), 23);
    EXPECT_TRUE(c.AutoConfigurate());
    // True is the creation value. The bag holds false and the reading default is false as well, so
    // this shows that the key was never reached.
    EXPECT_TRUE(c.ProcessTilde());
    EXPECT_FALSE(c.standAlone());
    EXPECT_EQ(c.BackColor(), 0xFFFFFFu);
    EXPECT_EQ(c.BarColor(), 0u);
    EXPECT_EQ(c.Compaction(), 0);
}

TEST(Persistence, ATextWhereANumberBelongsIsATypeMismatch) {
    PropertyBag bag =
        runtime::bagFromJson(R"({"azFileId": "F", "azConfigurationType": 1, "azRune": "none"})");
    RKestrin c;
    // Keys are read in their fixed order: "F" and 1 are applied, then "none" cannot become a
    // number and the read stops. azCode is absent, yet its default "Test" is not applied because
    // its turn never comes.
    EXPECT_EQ(errorKindOf([&] { c.ReadProperties(bag); }), ErrorKind::TypeMismatch);
    EXPECT_EQ(c.FileId(), "F");
    EXPECT_EQ(c.ConfigurationType(), 1);
    EXPECT_EQ(c.rune(), -1);
    EXPECT_EQ(c.code(), "AZTEC TEST") << "later keys untouched";

    // Numbers written as texts convert like any other value.
    PropertyBag texts = runtime::bagFromJson(R"({"azMargin": "12", "azProcessTilde": "true"})");
    // Both expected values differ from the reading defaults, 30 and false, so they can only come
    // from the converted texts.
    c.ReadProperties(texts);
    EXPECT_EQ(c.Margin(), 12);
    EXPECT_TRUE(c.ProcessTilde());
}

// A settings file is held to what the control writes: what it writes,
// through the file and back, passes the check, and so does a file of an
// earlier version without the later keys (azCompaction).
TEST(Persistence, TheSettingsCheckTakesWhatTheControlWritesNowAndBefore) {
    RKestrin saved;
    setAllPersisted(saved);
    PropertyBag bag;
    saved.WriteProperties(bag);
    const PropertyBag reloaded = runtime::bagFromJson(runtime::bagToJson(bag), "saved.json");
    EXPECT_NO_THROW(checkSavedSettings(reloaded));
    EXPECT_NO_THROW(checkSavedSettings(runtime::bagFromJson(runtime::bagToJson(savedDefaults()))));
    // Works on a copy, since reloaded is const and stands for the complete file.
    PropertyBag earlier = reloaded;
    earlier.remove("azCompaction");
    EXPECT_NO_THROW(checkSavedSettings(earlier));
    // No key is required: a bag with nothing in it passes as well.
    EXPECT_NO_THROW(checkSavedSettings(PropertyBag{}));
    // A colour of 16 bits and one of 32 are both whole numbers.
    PropertyBag colours;
    // The control itself writes both colours as Long, so the check cannot insist on the exact type
    // written; a small value such as 0 may arrive as an Integer.
    colours.WriteProperty("azForeColor", Variant::integer(0));
    colours.WriteProperty("azBackColor", Variant::longInteger(0xFFFFFF));
    EXPECT_NO_THROW(checkSavedSettings(colours));
}
