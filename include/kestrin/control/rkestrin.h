// RKestrin: the Aztec Code control.  A host places it on a Site, sets its
// properties, delivers its events and paints it; every stage of the encoder
// is also a public member.
//
// The public members of the interface stand below in the interface order
// (their position in the dispatch table, dispatch.h).  Integers are 16-bit
// unless noted; colours are OLE colours (0x00BBGGRR).  No setter checks its
// value; setters marked "refresh" follow the design refresh rule: after the
// value is stored, the surface is refreshed (repainted through the Paint
// event) when standAlone is false and the host was found in design mode at
// the first paint.  No setter re-encodes: a changed message shows after the
// host sets Redraw to true and the control is painted.
//
// Lifecycle: constructing the control attaches it to its site, which raises
// Initialize (creation values, tables).  ReadProperties loads a saved
// instance (persistence.cpp), the first Paint learns the design mode and
// encodes, and from then on each paint reuses the last matrix until Redraw
// is set again (painting.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/layout/bitmap.h"
#include "kestrin/picture/color.h"
#include "kestrin/runtime/property_bag.h"
#include "kestrin/runtime/site.h"

namespace kestrin {

using runtime::OleColor;

// The 19 property-bag keys in the order both handlers process them.
inline constexpr std::string_view PROPERTY_KEYS[19] = {
    "azFileId",
    "azReaderInitialization",
    "azConfigurationType",
    "azRune",
    "azCode",
    "azStructuredAppend",
    "azStructuredAppendCounter",
    "azStructuredAppendIndex",
    "azPreferredVersion",
    "azMargin",
    "azModuleWidth",
    "azEncoding",
    "azCorrectionLevel",
    "azAutoConfigurate",
    "azProcessTilde",
    "azStandalone",
    "azBackColor",
    "azForeColor",
    "azCompaction",
};

// Checks a bag read from a settings file before ReadProperties takes it:
// every key is one of PROPERTY_KEYS (a file of an earlier version, without
// the later keys, loads), and its value has the kind WriteProperties gives
// it: a text, a boolean, or a whole number for the integer keys.
// ReadProperties itself converts values, as for any host's bag; a file is
// held to what the control writes.  Errors name the key: InvalidArgument
// for an unknown key, TypeMismatch for a value of another kind.
void checkSavedSettings(const runtime::PropertyBag& bag);

class RKestrin : public runtime::UserControl {
public:
    // A control on the host's site; the site raises Initialize.
    explicit RKestrin(runtime::Site& site);
    // A control on a site of its own (Site defaults: 120 x 120 pixels, a
    // running host).
    RKestrin();
    ~RKestrin() override;
    RKestrin(const RKestrin&) = delete;
    RKestrin& operator=(const RKestrin&) = delete;

    // ---- _RKestrin, in interface order ----------------------------------------

    // 1. Encodes when Redraw is true, clears Redraw, clears the surface and
    // draws one BarColor box of ModuleSize pixels per dark module from
    // (Margin, Margin); sets paintedWidth and paintedHeight.  Before any
    // matrix exists (Redraw cleared by the host before the first paint) only
    // the background is painted and the painted sizes stay; a ModuleSize of
    // 0 or less paints no modules.  Overflow error for a pixel figure
    // outside the 16-bit range.
    void paintBarcode();
    // 2. Codeword formation of bs in B-bit codewords; bs is consumed.
    std::vector<int16_t> createCodewords(int16_t B, Bitstring& bs);
    // 3. Appends the structured-append header of the control's settings
    // (StructuredAppend, FileId, StructuredAppendIndex, StructuredAppendCounter).
    void addStructuredAppend(Bitstring& bs);
    // 4. The binary encoder, with the control's structured-append settings.
    Bitstring encodeBytesAsBinary(const CodeArray& B);
    // 5. The text encoder, with the control's controlChars and
    // structured-append settings.
    Bitstring encodeBytes(const CodeArray& B, int16_t initialSet, bool useControlChars, bool addHeader);
    // 6, 7. Lookups in the character table.
    int16_t findCharSet(int16_t c);
    int16_t findInSet(int16_t c, int16_t cset);
    // 8. Creation 0xFFFFFF; store, set the surface's background colour, refresh.
    OleColor BackColor() const noexcept { return m_backColor; }
    void BackColor(OleColor value);
    // 9. Creation 0; store, refresh.
    OleColor BarColor() const noexcept { return m_barColor; }
    void BarColor(OleColor value);
    // 10. Creation 0 (CONFIGURATION_15X15_COMPACT); store, refresh.
    int16_t PreferredConfiguration() const noexcept { return m_preferredConfiguration; }
    void PreferredConfiguration(int16_t value);
    // 11. Creation "AZTEC TEST" (ISO-8859-1, one byte per character); store
    // a copy, refresh.
    std::string code() const { return m_code; }
    void code(std::string_view value);
    // 12. Creation empty; getter and setter copy; store, refresh.
    CodeArray CodeBinary() const { return m_codeBinary; }
    void CodeBinary(const CodeArray& value);
    // 13. Creation 30; store alone.
    int16_t Margin() const noexcept { return m_margin; }
    void Margin(int16_t value) noexcept { m_margin = value; }
    // 14. Stored as 32 bits, creation 0 (ENC_NORMAL); the getter fails with
    // an overflow error for a stored value outside the 16-bit range (only a
    // property bag can store one).  Store alone.
    int16_t encoding() const;
    void encoding(int16_t value) noexcept { m_encoding = value; }
    // 15. Creation 4; store, refresh.
    int16_t ModuleSize() const noexcept { return m_moduleSize; }
    void ModuleSize(int16_t value);
    // 16. Creation 23 (per cent); store, refresh.
    int16_t ErrorCorrectionLevel() const noexcept { return m_errorCorrectionLevel; }
    void ErrorCorrectionLevel(int16_t value);
    // 17. Creation true; store alone.
    bool ProcessTilde() const noexcept { return m_processTilde; }
    void ProcessTilde(bool value) noexcept { m_processTilde = value; }
    // 18. Creation true; store alone.
    bool Redraw() const noexcept { return m_redraw; }
    void Redraw(bool value) noexcept { m_redraw = value; }
    // 19, 20. Read-only; 0 until the first completed paintBarcode.
    int16_t paintedWidth() const noexcept { return m_paintedWidth; }
    int16_t paintedHeight() const noexcept { return m_paintedHeight; }
    // 21. Creation false; store alone.  True suppresses every refresh.
    void standAlone(bool value) noexcept { m_standAlone = value; }
    bool standAlone() const noexcept { return m_standAlone; }
    // 22. Paints into the surface's retained image and writes it to the
    // file F + ".bmp" (24-bit BMP; an existing file is replaced, a failed
    // write leaves none).  Returns 0.  Io error naming the file.
    int16_t saveToBMP(std::string_view F);
    // 23. Sets the site's outer Height to h, then its Width to w.
    void setSize(int16_t w, int16_t h);
    // 24. Creation true; store alone.
    bool AutoConfigurate() const noexcept { return m_autoConfigurate; }
    void AutoConfigurate(bool value) noexcept { m_autoConfigurate = value; }
    // 25. Creation false; store, refresh.
    void StructuredAppend(bool value);
    bool StructuredAppend() const noexcept { return m_structuredAppend; }
    // 26. Creation 1; store, refresh.
    void StructuredAppendCounter(int16_t value);
    int16_t StructuredAppendCounter() const noexcept { return m_structuredAppendCounter; }
    // 27. Creation 1; store, refresh.
    void StructuredAppendIndex(int16_t value);
    int16_t StructuredAppendIndex() const noexcept { return m_structuredAppendIndex; }
    // 28. Creation 0 (CONFIGURATION_ANY); store, refresh.
    int16_t ConfigurationType() const noexcept { return m_configurationType; }
    void ConfigurationType(int16_t value);
    // 29. Creation "ABC"; store a copy, refresh.
    void FileId(std::string_view value);
    std::string FileId() const { return m_fileId; }
    // 30. Creation false; store, refresh.
    void ReaderInitilization(bool value);
    bool ReaderInitilization() const noexcept { return m_readerInitilization; }
    // 31. Product in GF(gf) with the given tables.
    int16_t mult(int16_t x, int16_t y, const std::vector<int16_t>& log, const std::vector<int16_t>& alog,
                 int16_t gf);
    // 32. Check words into wd(nd .. nd+nc-1).
    void ReedSolomon(std::vector<int16_t>& wd, int16_t nd, int16_t nc, int16_t gf, int16_t pp);
    // 33. Bytes as 16-bit integers.
    std::vector<int16_t> convertByteArray(std::span<const uint8_t> B);
    // 34. Runs the pipeline on the current settings: replaces the matrix and,
    // for a message symbol, the selected configuration and controlChars (a
    // Rune leaves those two as they are).  On error the previous matrix
    // stays.
    void encodeBitmap();
    // 35. The mode message, with the control's ReaderInitilization.
    Bitstring getModeMessage(int32_t layers, int32_t codewords, bool compact, int16_t rune);
    // 36. Creation -1 (no Rune); store, refresh.
    void rune(int16_t value);
    int16_t rune() const noexcept { return m_rune; }
    // 37. Tilde escapes; replaces controlChars.
    std::string applyTilde(std::string_view code);
    // 38. Creation false; store alone.
    bool UseBinary() const noexcept { return m_useBinary; }
    void UseBinary(bool value) noexcept { m_useBinary = value; }
    // 39. Creation 0 (exact: the control's own switching rules; 1 is the
    // shortest stream, see Compaction in pipeline.h); store, refresh.  The
    // encoding rejects any other value as an invalid argument.
    int16_t Compaction() const noexcept { return m_compaction; }
    void Compaction(int16_t value);

    // ---- events (runtime::UserControl) --------------------------------------

    // Creation: every property and state to its creation value, BackColor
    // through its setter.  Raised by the site when the control attaches.
    void Initialize() override;
    // First paint: learns the design mode from Ambient.UserMode; then
    // paintBarcode.  A failed paint leaves the first-paint state in place.
    void Paint() override;
    // The 19 keys of PROPERTY_KEYS in order (persistence.cpp).
    void ReadProperties(runtime::PropertyBag& bag) override;
    void WriteProperties(runtime::PropertyBag& bag) override;

    // ---- state, for hosts and tests -------------------------------------------

    // The matrix of the last encoding (null before the first).
    std::shared_ptr<const Bitmap> bitmap() const noexcept { return m_bitmap; }
    int16_t selectedConfiguration() const noexcept { return m_selectedConfiguration; }
    // Data codewords of the last message symbol (0 before the first).
    int32_t dataCodewords() const noexcept { return m_dataCodewords; }
    const ControlChars& controlChars() const noexcept { return m_controlChars; }
    bool designMode() const noexcept { return m_designMode; }
    bool firstPaint() const noexcept { return m_firstPaint; }
    // The stored 32-bit encoding value, without the getter's range check.
    int32_t encodingValue() const noexcept { return m_encoding; }
    // The tables built at creation.
    const ConfigTable& symbolConfigs() const noexcept { return *m_symbolConfigs; }
    const CharTable& charTable() const noexcept { return *m_charTable; }
    // The pipeline settings the properties make.
    EncodeOptions encodeOptions() const;
    StructuredAppendSettings structuredAppendSettings() const;

    runtime::Site& site() noexcept { return *m_site; }
    const runtime::Site& site() const noexcept { return *m_site; }
    runtime::Surface& surface() noexcept { return m_site->surface(); }
    const runtime::Surface& surface() const noexcept { return m_site->surface(); }

private:
    // The design refresh rule, called by the refreshing setters after they
    // stored their value.
    void designRefresh();

    std::unique_ptr<runtime::Site> m_ownSite;  // only for RKestrin()
    runtime::Site* m_site = nullptr;

    OleColor m_backColor = runtime::COLOR_WHITE;
    OleColor m_barColor = runtime::COLOR_BLACK;
    int16_t m_preferredConfiguration = CONFIGURATION_15X15_COMPACT;
    std::string m_code = "AZTEC TEST";
    CodeArray m_codeBinary;
    int16_t m_margin = 30;
    int32_t m_encoding = ENC_NORMAL;
    int16_t m_moduleSize = 4;
    int16_t m_errorCorrectionLevel = 23;
    bool m_processTilde = true;
    bool m_redraw = true;
    int16_t m_paintedWidth = 0;
    int16_t m_paintedHeight = 0;
    bool m_standAlone = false;
    bool m_autoConfigurate = true;
    bool m_structuredAppend = false;
    int16_t m_structuredAppendCounter = 1;
    int16_t m_structuredAppendIndex = 1;
    int16_t m_configurationType = CONFIGURATION_ANY;
    std::string m_fileId = "ABC";
    bool m_readerInitilization = false;
    int16_t m_rune = -1;
    bool m_useBinary = false;
    int16_t m_compaction = 0;

    std::shared_ptr<Bitmap> m_bitmap;
    bool m_designMode = false;
    bool m_firstPaint = true;
    int16_t m_selectedConfiguration = -1;
    int32_t m_dataCodewords = 0;
    ControlChars m_controlChars;
    const ConfigTable* m_symbolConfigs = nullptr;
    const CharTable* m_charTable = nullptr;
};

}  // namespace kestrin
