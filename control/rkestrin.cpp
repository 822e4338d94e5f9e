/*
 * Holds the control's state and turns it into a symbol on request. The setters store a value and
 * then call designRefresh, which asks the site for a repaint only in design mode. encodeBitmap
 * gathers the stored properties into one options object, has the symbol encoded and keeps the
 * matrix that paintBarcode later draws. The remaining encoder members forward to free functions of
 * the same names, adding stored state such as the structured append settings or the control
 * characters where the function needs it.
 */
#include "kestrin/control/rkestrin.h"

#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/binary_encoder.h"
#include "kestrin/encoder/codewords.h"
#include "kestrin/encoder/mode_message.h"
#include "kestrin/encoder/reed_solomon.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/text_encoder.h"

namespace kestrin {

// The site is borrowed, not owned. It must outlive the control, because the destructor still calls
// it.
RKestrin::RKestrin(runtime::Site& site) : m_site(&site) {
    m_site->attach(*this);
}

// The pointer is taken from m_ownSite, so that member has to be declared before m_site: members
// are initialized in declaration order, whatever the order written here.
RKestrin::RKestrin() : m_ownSite(std::make_unique<runtime::Site>()), m_site(m_ownSite.get()) {
    m_site->attach(*this);
}

RKestrin::~RKestrin() {
    // Runs before the members are destroyed, so a site owned by the control still exists at this
    // point.
    m_site->detach(*this);
}

void RKestrin::Initialize() {
    // Cleared first, because the BackColor setter below calls designRefresh, which must not
    // trigger a repaint while the other fields are still unset.
    m_designMode = false;
    m_firstPaint = true;
    BackColor(runtime::COLOR_WHITE);  // through the setter: the surface's background is white
    m_barColor = runtime::COLOR_BLACK;
    m_preferredConfiguration = CONFIGURATION_15X15_COMPACT;
    // ReadProperties has its own defaults for absent keys, and some differ: the code is then
    // "Test", tilde processing is off, and the append counter and index are -1. A change here does
    // not carry over to it.
    m_code = "AZTEC TEST";
    m_codeBinary = CodeArray();
    m_margin = 30;
    m_encoding = ENC_NORMAL;
    m_moduleSize = 4;
    m_errorCorrectionLevel = 23;
    m_processTilde = true;
    // Makes the next paintBarcode encode first, which it needs because the matrix is dropped
    // below.
    m_redraw = true;
    m_paintedWidth = 0;
    m_paintedHeight = 0;
    m_standAlone = false;
    m_autoConfigurate = true;
    m_structuredAppend = false;
    m_structuredAppendCounter = 1;
    m_structuredAppendIndex = 1;
    m_configurationType = CONFIGURATION_ANY;
    m_fileId = "ABC";
    m_readerInitilization = false;
    // A negative value selects an ordinary message symbol; encodeBitmap tests for exactly that.
    m_rune = -1;
    m_useBinary = false;
    m_compaction = 0;
    m_bitmap.reset();
    m_selectedConfiguration = -1;
    m_controlChars.clear();
    m_symbolConfigs = &kestrin::symbolConfigs();
    m_charTable = &kestrin::charTable();
}

// Outside design mode a setter only stores its value. Neither this nor the setters here turn
// Redraw on, and paintBarcode encodes again only while it is on.
void RKestrin::designRefresh() {
    if (!m_standAlone && m_designMode) m_site->Refresh();
}

// ---- properties ---------------------------------------------------------------

void RKestrin::BackColor(OleColor value) {
    m_backColor = value;
    // The surface keeps its own background colour, so it is updated before the refresh that may
    // clear with it.
    surface().BackColor(value);
    designRefresh();
}

void RKestrin::BarColor(OleColor value) {
    m_barColor = value;
    designRefresh();
}

void RKestrin::PreferredConfiguration(int16_t value) {
    m_preferredConfiguration = value;
    designRefresh();
}

void RKestrin::code(std::string_view value) {
    m_code = std::string(value);
    designRefresh();
}

void RKestrin::CodeBinary(const CodeArray& value) {
    m_codeBinary = value;
    designRefresh();
}

// The stored value has 32 bits, since ReadProperties loads it with the long conversion. A loaded
// 40000 is kept and still reaches the encoder through encodeOptions, but reading it here throws.
int16_t RKestrin::encoding() const {
    if (m_encoding < -32768 || m_encoding > 32767) {
        throwError(ErrorKind::Overflow, "overflow: the stored encoding " + std::to_string(m_encoding) +
                                            " is outside the 16-bit range -32768 to 32767");
    }
    return static_cast<int16_t>(m_encoding);
}

void RKestrin::ModuleSize(int16_t value) {
    m_moduleSize = value;
    designRefresh();
}

void RKestrin::ErrorCorrectionLevel(int16_t value) {
    m_errorCorrectionLevel = value;
    designRefresh();
}

void RKestrin::StructuredAppend(bool value) {
    m_structuredAppend = value;
    designRefresh();
}

void RKestrin::StructuredAppendCounter(int16_t value) {
    m_structuredAppendCounter = value;
    designRefresh();
}

void RKestrin::StructuredAppendIndex(int16_t value) {
    m_structuredAppendIndex = value;
    designRefresh();
}

void RKestrin::ConfigurationType(int16_t value) {
    m_configurationType = value;
    designRefresh();
}

void RKestrin::FileId(std::string_view value) {
    m_fileId = std::string(value);
    designRefresh();
}

void RKestrin::ReaderInitilization(bool value) {
    m_readerInitilization = value;
    designRefresh();
}

void RKestrin::rune(int16_t value) {
    m_rune = value;
    designRefresh();
}

void RKestrin::Compaction(int16_t value) {
    m_compaction = value;
    designRefresh();
}

// ---- encoder members ------------------------------------------------------------

StructuredAppendSettings RKestrin::structuredAppendSettings() const {
    // Built anew for each use, so encoding and the forwarding members below see the current
    // property values.
    StructuredAppendSettings sa;
    sa.enabled = m_structuredAppend;
    sa.fileId = m_fileId;
    sa.index = m_structuredAppendIndex;
    sa.counter = m_structuredAppendCounter;
    return sa;
}

// Margin, module size and colours are left out, since they concern painting and not the matrix.
EncodeOptions RKestrin::encodeOptions() const {
    EncodeOptions o;
    o.processTilde = m_processTilde;
    o.encoding = m_encoding;
    o.useBinary = m_useBinary;
    o.codeBinary = m_codeBinary;
    o.errorCorrectionLevel = m_errorCorrectionLevel;
    o.preferredConfiguration = m_preferredConfiguration;
    o.autoConfigurate = m_autoConfigurate;
    o.configurationType = m_configurationType;
    o.structuredAppend = structuredAppendSettings();
    o.readerInitialization = m_readerInitilization;
    o.rune = m_rune;
    // The qualified name is needed because the class has a member function called Compaction,
    // which hides the type.
    o.compaction = static_cast<kestrin::Compaction>(m_compaction);
    return o;
}

void RKestrin::encodeBitmap() {
    // Nothing is assigned until encoding has succeeded. If it throws, the earlier matrix and
    // working values remain, and paintBarcode has not yet switched Redraw off, so the next paint
    // tries again.
    EncodeResult result = encodeSymbol(m_code, encodeOptions());
    m_bitmap = std::make_shared<Bitmap>(std::move(result.bitmap));
    if (m_rune < 0) {
        // A Rune carries no message: the working values of the last message
        // symbol stay.
        m_selectedConfiguration = result.selectedConfiguration;
        m_dataCodewords = result.dataCodewords;
        m_controlChars = std::move(result.controlChars);
    }
}

std::vector<int16_t> RKestrin::createCodewords(int16_t B, Bitstring& bs) {
    // The namespace prefix is essential here and in the forwards below: without it the name would
    // find the member itself instead of the free function.
    return kestrin::createCodewords(B, bs);
}

void RKestrin::addStructuredAppend(Bitstring& bs) {
    kestrin::addStructuredAppend(bs, structuredAppendSettings());
}

Bitstring RKestrin::encodeBytesAsBinary(const CodeArray& B) {
    return kestrin::encodeBytesAsBinary(B, structuredAppendSettings());
}

Bitstring RKestrin::encodeBytes(const CodeArray& B, int16_t initialSet, bool useControlChars,
                                bool addHeader) {
    // Uses the control characters currently held in m_controlChars, which encodeBitmap replaces
    // with each message symbol, so the result can depend on earlier calls.
    return kestrin::encodeBytes(B, initialSet, useControlChars, addHeader, m_controlChars,
                                structuredAppendSettings());
}

int16_t RKestrin::findCharSet(int16_t c) {
    return kestrin::findCharSet(c);
}

int16_t RKestrin::findInSet(int16_t c, int16_t cset) {
    return kestrin::findInSet(c, cset);
}

int16_t RKestrin::mult(int16_t x, int16_t y, const std::vector<int16_t>& log,
                       const std::vector<int16_t>& alog, int16_t gf) {
    return kestrin::mult(x, y, log, alog, gf);
}

void RKestrin::ReedSolomon(std::vector<int16_t>& wd, int16_t nd, int16_t nc, int16_t gf, int16_t pp) {
    // wd is changed in place; the caller reads the result from it.
    kestrin::ReedSolomon(wd, nd, nc, gf, pp);
}

std::vector<int16_t> RKestrin::convertByteArray(std::span<const uint8_t> B) {
    return kestrin::convertByteArray(B);
}

Bitstring RKestrin::getModeMessage(int32_t layers, int32_t codewords, bool compact, int16_t rune) {
    // The rune comes from the argument, not from the stored property, whereas the reader
    // initialization flag is the stored one.
    return kestrin::getModeMessage(layers, codewords, compact, rune, m_readerInitilization);
}

std::string RKestrin::applyTilde(std::string_view code) {
    // Hands over the same m_controlChars that encodeBytes passes on, so the two members share that
    // state.
    return kestrin::applyTilde(code, m_controlChars);
}

}  // namespace kestrin
