// The C API (kestrin/kestrin_c.h) over the C++ library: options checked and
// turned into EncodeOptions, every exception turned into a status and an
// error object, pictures made by the command line's writers (formats.h).
#include "kestrin/kestrin_c.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "formats.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/charset_search.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/kestrin.h"
#include "kestrin/picture/picture.h"
#include "picture_defaults.h"
#include "writers/module_grid.h"

// Holds the C++ symbol by value behind a pointer that C code cannot look into. handOut makes it
// with new, and kestrin_symbol_free is the matching delete.
struct kestrin_symbol {
    kestrin::Symbol symbol;
};

// Owns its message, so the text from kestrin_error_message lives exactly as long as this object.
struct kestrin_error {
    kestrin_status status;
    std::string message;
};

namespace {

using kestrin::ErrorKind;

// The error given when even the error object cannot be made.  It is never
// written and never freed.
const kestrin_error outOfMemoryError{KESTRIN_ERROR_OUT_OF_MEMORY, "out of memory"};

// The error object of a failure: `prefix` and `message` made one line.  It
// is built here, where running out of memory is caught too.
kestrin_status fail(kestrin_error** error, kestrin_status status, const char* prefix, const char* message) noexcept {
    // A caller may pass NULL to do without the message; the status is still returned.
    if (error == nullptr) return status;
    // Joining the strings and making the object can both throw, and this function is noexcept, so
    // an exception that got past here would end the process. The fallback object needs no
    // allocation at this point.
    try {
        *error = new kestrin_error{status, kestrin::oneLine(std::string(prefix) + message)};
    } catch (...) {
        *error = const_cast<kestrin_error*>(&outOfMemoryError);
    }
    return status;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new ErrorKind. A kind without a case falls through to KESTRIN_ERROR_INTERNAL.
kestrin_status statusOf(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Overflow: return KESTRIN_ERROR_OVERFLOW;
        case ErrorKind::Subscript: return KESTRIN_ERROR_SUBSCRIPT;
        case ErrorKind::TypeMismatch: return KESTRIN_ERROR_TYPE_MISMATCH;
        case ErrorKind::InvalidArgument: return KESTRIN_ERROR_INVALID_ARGUMENT;
        case ErrorKind::MessageTooLong: return KESTRIN_ERROR_MESSAGE_TOO_LONG;
        case ErrorKind::EmptyMessage: return KESTRIN_ERROR_EMPTY_MESSAGE;
        case ErrorKind::Io: return KESTRIN_ERROR_IO;
    }
    return KESTRIN_ERROR_INTERNAL;
}

// Runs `body`, which returns KESTRIN_OK or throws; no exception leaves.
template <typename Body>
kestrin_status guarded(kestrin_error** error, Body&& body) noexcept {
    // The order of the handlers matters: std::bad_alloc derives from std::exception, so below that
    // handler it would be reported as an internal error. On success the caller's error pointer is
    // not touched, so the returned status, not the pointer, tells whether a call failed.
    try {
        return body();
    } catch (const kestrin::Error& e) {
        return fail(error, statusOf(e.kind()), "", e.what());
    } catch (const std::bad_alloc&) {
        return fail(error, KESTRIN_ERROR_OUT_OF_MEMORY, "", "out of memory");
    } catch (const std::exception& e) {
        return fail(error, KESTRIN_ERROR_INTERNAL, "internal error: ", e.what());
    } catch (...) {
        return fail(error, KESTRIN_ERROR_INTERNAL, "", "internal error");
    }
}

// Ends in the kestrin::Error handler of guarded and so becomes KESTRIN_ERROR_INVALID_ARGUMENT. As
// it never returns, the checks that call it need no return of their own.
[[noreturn]] void invalid(const std::string& message) {
    kestrin::throwError(ErrorKind::InvalidArgument, "invalid argument: " + message);
}

template <typename T>
void require(const T* pointer, const char* name) {
    if (pointer == nullptr) invalid(std::string(name) + " is NULL");
}

// A copy of the caller's struct, with the defaults behind the part its
// struct_size covers.  Every version's struct begins with the first
// version's fields, so sizes between that and ours are all readable.
template <typename Struct>
Struct readStruct(const Struct* given, const Struct& defaults, std::size_t firstSize, const char* name) {
    // NULL stands for all defaults. Otherwise struct_size is read before anything else, so the
    // caller must have set it.
    if (given == nullptr) return defaults;
    // Callers here pass sizeof(Struct) as firstSize, so for now only the exact size is accepted.
    // Once a struct gains fields, firstSize has to stay at the first version's size, or programs
    // built with the shorter struct would be refused.
    if (given->struct_size < firstSize || given->struct_size > sizeof(Struct)) {
        const std::string sizes = firstSize == sizeof(Struct)
                                      ? "is not " + std::to_string(firstSize)
                                      : "is outside " + std::to_string(firstSize) + " to " + std::to_string(sizeof(Struct));
        invalid(std::string(name) + " struct_size " + std::to_string(given->struct_size) + " " + sizes +
                " (set it with the init function or macro)");
    }
    // Starting from the defaults and copying only struct_size bytes over them keeps the read
    // inside the caller's object. If a struct grew from 40 to 48 bytes, a caller giving 40 would
    // get the last 8 from the defaults.
    Struct s = defaults;
    std::memcpy(static_cast<void*>(&s), given, given->struct_size);
    return s;
}

// The check comes before the cast because narrowing would silently change the number: 40000 would
// become -25536. The failure is reported as an overflow, not as an invalid argument.
int16_t checkedInt16(int value, const char* name) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        kestrin::throwError(ErrorKind::Overflow,
                            std::string("overflow: ") + name + " " + std::to_string(value) + " is outside the 16-bit range");
    }
    return static_cast<int16_t>(value);
}

// The configuration row of a side in modules, narrowed by the symbol type
// where a compact and a full-range symbol share the side.
int16_t rowOfSide(int side, int16_t type) {
    // All matching rows are collected, not just the first, so that an ambiguous side can be told
    // from a unique one. Side 19 exists in both kinds: without a type it finds two rows and is
    // refused, with a type it finds one. Side 15 is compact only, so asking for it as full-range
    // finds none.
    std::vector<int16_t> rows;
    const kestrin::ConfigTable& table = kestrin::symbolConfigs();
    for (int16_t r = 0; r < kestrin::CONFIGURATION_COUNT; ++r) {
        if (table[static_cast<std::size_t>(r)].width != side) continue;
        const bool compact = kestrin::isCompactConfiguration(r);
        if (type == kestrin::CONFIGURATION_COMPACT && !compact) continue;
        if (type == kestrin::CONFIGURATION_FULL && compact) continue;
        rows.push_back(r);
    }
    if (rows.empty()) {
        invalid("size " + std::to_string(side) + " is no side of " +
                (type == kestrin::CONFIGURATION_COMPACT ? "a compact symbol (15, 19, 23, 27)"
                 : type == kestrin::CONFIGURATION_FULL  ? "a full-range symbol (19 to 151)"
                                                        : "a symbol (15 to 151)"));
    }
    if (rows.size() > 1) {
        invalid("size " + std::to_string(side) +
                " is the side of a compact and of a full-range symbol; set type to KESTRIN_TYPE_COMPACT or "
                "KESTRIN_TYPE_FULL");
    }
    return rows.front();
}

// Built from the public macro, so a struct set with the macro, one set with the init function and
// a NULL options pointer all start from the same values.
constexpr kestrin_options defaultOptions() noexcept {
    return kestrin_options KESTRIN_OPTIONS_INIT;
}
constexpr kestrin_picture_options defaultPictureOptions() noexcept {
    return kestrin_picture_options KESTRIN_PICTURE_OPTIONS_INIT;
}

kestrin::EncodeOptions encodeOptions(const kestrin_options* given) {
    const kestrin_options c = readStruct(given, defaultOptions(), sizeof(kestrin_options), "options");
    kestrin::EncodeOptions o;
    o.errorCorrectionLevel = checkedInt16(c.ecc, "ecc");
    // The range is checked on the int, before the cast below. The value is then passed on
    // unchanged, so the KESTRIN_TYPE_ constants must keep the same numbers as the library's
    // CONFIGURATION_ constants.
    if (c.type < KESTRIN_TYPE_ANY || c.type > KESTRIN_TYPE_FULL) {
        invalid("type " + std::to_string(c.type) + " is none of KESTRIN_TYPE_ANY, _COMPACT and _FULL");
    }
    o.configurationType = static_cast<int16_t>(c.type);
    // Size 0 means that no size was asked for. Any other value must name a row, and it is looked
    // up with the type already checked above.
    if (c.size != 0) {
        o.preferredConfiguration = rowOfSide(c.size, o.configurationType);
    } else if (c.fixed_size) {
        invalid("fixed_size needs size to say which size");
    } else {
        // The preferred size is taken whenever the data fits it, whatever the
        // type, so without a size it moves to the smallest of the type.
        if (o.configurationType == kestrin::CONFIGURATION_FULL) o.preferredConfiguration = kestrin::CONFIGURATION_19X19;
    }
    // Size 23 alone sets a preferred row and leaves the automatic choice on; with fixed_size the
    // same row is set and the choice is off. As fixed_size without a size was refused above, the
    // choice is never turned off without a row named by the caller.
    o.autoConfigurate = c.fixed_size == 0;
    // Refusing other values here lets the conditional below treat everything that is not Exact as
    // Optimal.
    if (c.compaction != KESTRIN_COMPACTION_OPTIMAL && c.compaction != KESTRIN_COMPACTION_EXACT) {
        invalid("compaction " + std::to_string(c.compaction) +
                " is neither KESTRIN_COMPACTION_OPTIMAL nor KESTRIN_COMPACTION_EXACT");
    }
    o.compaction = c.compaction == KESTRIN_COMPACTION_EXACT ? kestrin::Compaction::Exact : kestrin::Compaction::Optimal;
    o.processTilde = c.tilde != 0;
    o.readerInitialization = c.reader_init != 0;
    // Either number being nonzero turns structured append on. With both 0 it stays as the library
    // defaults it, and a file id given alone is ignored.
    if (c.structured_append_index != 0 || c.structured_append_count != 0) {
        o.structuredAppend.enabled = true;
        o.structuredAppend.index = checkedInt16(c.structured_append_index, "structured_append_index");
        o.structuredAppend.counter = checkedInt16(c.structured_append_count, "structured_append_count");
        if (c.structured_append_file_id != nullptr) o.structuredAppend.fileId = c.structured_append_file_id;
    }
    return o;
}

// The caller owns the new object. If new throws, *out is not assigned and keeps the NULL that both
// encode functions stored there first.
kestrin_status handOut(kestrin::Symbol symbol, kestrin_symbol** out) {
    *out = new kestrin_symbol{std::move(symbol)};
    return KESTRIN_OK;
}

// A picture in one of the formats of the table, into a malloc'd buffer
// with a NUL after the bytes.
kestrin_status picture(kestrin::cli::Format format, const kestrin_symbol* symbol,
                       const kestrin_picture_options* given, void** out, std::size_t* length) {
    require(symbol, "symbol");
    require(out, "the output pointer");
    require(length, "length");
    *out = nullptr;
    *length = 0;
    const kestrin_picture_options p =
        readStruct(given, defaultPictureOptions(), sizeof(kestrin_picture_options), "picture options");
    namespace cli = kestrin::cli;
    // These limits are checked before the size is computed, so the arithmetic below works on
    // bounded numbers.
    if (p.module < cli::MODULE_MIN || p.module > cli::MODULE_MAX) {
        invalid("module " + std::to_string(p.module) + " is outside " + cli::moduleRange());
    }
    if (p.quiet_zone < cli::QUIET_ZONE_MIN || p.quiet_zone > cli::QUIET_ZONE_MAX) {
        invalid("quiet_zone " + std::to_string(p.quiet_zone) + " is outside " + cli::quietZoneRange());
    }
    // Colours are 0xRRGGBB. A set top byte is refused because the split into three bytes below
    // would drop it unnoticed.
    for (const uint32_t colour : {p.dark, p.light}) {
        if (colour > 0xFFFFFFu) invalid("colour " + std::to_string(colour) + " is above 0xFFFFFF");
    }
    cli::Drawing d;
    d.grid = cli::gridOf(symbol->symbol.bitmap());
    // The quiet zone is counted in modules and lies on both sides. A symbol of side 151 with quiet
    // zone 2 and module 10 gives (151 + 4) * 10 = 1550 pixels a side, or 2402500 in all. The
    // product is formed in 64 bits and checked before anything is drawn.
    const int64_t side = (int64_t{d.grid.size} + 2 * int64_t{p.quiet_zone}) * p.module;
    if (side * side > kestrin::runtime::Picture::MAX_PIXELS) {
        invalid("a picture of " + std::to_string(side) + "x" + std::to_string(side) + " pixels is too large (at most " +
                std::to_string(kestrin::runtime::Picture::MAX_PIXELS) + " pixels)");
    }
    d.module = p.module;
    // The margin is in pixels, unlike quiet_zone: 2 modules of 10 pixels make 20.
    d.margin = p.quiet_zone * p.module;
    // Each cast keeps the low eight bits, so 0x112233 splits into 0x11, 0x22 and 0x33.
    const auto ole = [](uint32_t rgb) {
        return kestrin::runtime::oleColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                          static_cast<uint8_t>(rgb));
    };
    d.dark = ole(p.dark);
    d.light = ole(p.light);
    const std::string bytes = cli::writeFormat(format, d);
    // Allocated with malloc because kestrin_free releases it with free. The extra byte holds the
    // NUL, which the reported length leaves out, and keeps the request above zero, where malloc
    // may return NULL without having failed.
    void* buffer = std::malloc(bytes.size() + 1);
    // malloc reports failure by NULL only; throwing turns it into KESTRIN_ERROR_OUT_OF_MEMORY in
    // guarded.
    if (buffer == nullptr) throw std::bad_alloc();
    std::memcpy(buffer, bytes.data(), bytes.size());
    static_cast<char*>(buffer)[bytes.size()] = '\0';
    *out = buffer;
    *length = bytes.size();
    return KESTRIN_OK;
}

}  // namespace

extern "C" {

const char* kestrin_version(void) { return KESTRIN_VERSION; }

void kestrin_options_init(kestrin_options* options) {
    if (options != nullptr) *options = defaultOptions();
}

void kestrin_picture_options_init(kestrin_picture_options* options) {
    if (options != nullptr) *options = defaultPictureOptions();
}

kestrin_status kestrin_encode(const void* data, size_t length, const kestrin_options* options,
                              kestrin_symbol** symbol, kestrin_error** error) {
    return guarded(error, [&] {
        require(symbol, "symbol");
        *symbol = nullptr;
        // NULL with length 0 passes, so an empty message is left for the encoder to judge.
        if (data == nullptr && length > 0) invalid("data is NULL");
        const kestrin::EncodeOptions o = encodeOptions(options);
        const std::string_view bytes = length == 0 ? std::string_view() : std::string_view(static_cast<const char*>(data), length);
        return handOut(kestrin::encode(bytes, o), symbol);
    });
}

kestrin_status kestrin_encode_text(const char* utf8, size_t length, const kestrin_options* options,
                                   kestrin_symbol** symbol, kestrin_error** error) {
    return guarded(error, [&] {
        require(symbol, "symbol");
        *symbol = nullptr;
        if (utf8 == nullptr && length > 0) invalid("utf8 is NULL");
        kestrin::EncodeOptions o = encodeOptions(options);
        if (o.processTilde) invalid("tilde applies to bytes (kestrin_encode); text is taken literally");
        // The marker for NUL-terminated text is compared first, since it is not a byte count; the
        // length is then found by scanning for the NUL.
        const std::string_view text = length == KESTRIN_NUL_TERMINATED ? std::string_view(utf8)
                                      : length == 0                   ? std::string_view()
                                                                      : std::string_view(utf8, length);
        return handOut(kestrin::encodeText(text, o), symbol);
    });
}

void kestrin_symbol_free(kestrin_symbol* symbol) { delete symbol; }

int kestrin_symbol_size(const kestrin_symbol* symbol) { return symbol == nullptr ? 0 : symbol->symbol.size(); }

int kestrin_symbol_compact(const kestrin_symbol* symbol) {
    return symbol != nullptr && symbol->symbol.info().compact ? 1 : 0;
}

int kestrin_symbol_layers(const kestrin_symbol* symbol) { return symbol == nullptr ? 0 : symbol->symbol.info().layers; }

kestrin_status kestrin_symbol_get_info(const kestrin_symbol* symbol, kestrin_symbol_info* info, kestrin_error** error) {
    return guarded(error, [&] {
        require(symbol, "symbol");
        require(info, "info");
        // Checked as for the option structs; written only as far as the
        // caller's struct reaches.
        const kestrin_symbol_info first{};
        // Called only for its check of struct_size; the copy it returns is dropped.
        readStruct(info, first, sizeof(kestrin_symbol_info), "info");
        const kestrin::SymbolInfo s = symbol->symbol.info();
        kestrin_symbol_info full{};
        // The memcpy below overwrites the caller's struct_size too. Left at 0, it would make the
        // next call with the same struct fail the size check.
        full.struct_size = info->struct_size;
        full.size = symbol->symbol.size();
        full.configuration = s.row;
        full.compact = s.compact ? 1 : 0;
        full.layers = s.layers;
        full.codeword_bits = s.codewordBits;
        full.data_codewords = s.dataCodewords;
        std::memcpy(static_cast<void*>(info), &full, info->struct_size);
        return KESTRIN_OK;
    });
}

// There is no error object here, so -1 covers a NULL symbol, a position outside the symbol and an
// exception. Callers must compare with 1, as -1 also counts as true in C.
int kestrin_symbol_is_dark(const kestrin_symbol* symbol, int x, int y) {
    if (symbol == nullptr) return -1;
    const int n = symbol->symbol.size();
    if (x < 0 || y < 0 || x >= n || y >= n) return -1;
    try {
        return symbol->symbol.isDark(x, y) ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

kestrin_status kestrin_symbol_modules(const kestrin_symbol* symbol, uint8_t* buffer, size_t buffer_size,
                                      kestrin_error** error) {
    return guarded(error, [&] {
        require(symbol, "symbol");
        require(buffer, "buffer");
        const kestrin::cli::ModuleGrid grid = kestrin::cli::gridOf(symbol->symbol.bitmap());
        // The size is checked before any byte is written, so a short buffer stays unchanged. A
        // symbol of side 19 needs 19 * 19 = 361 bytes, one for each module.
        if (buffer_size < grid.dark.size()) {
            invalid("buffer_size " + std::to_string(buffer_size) + " is below the " + std::to_string(grid.dark.size()) +
                    " modules of a " + std::to_string(grid.size) + "x" + std::to_string(grid.size) + " symbol");
        }
        std::memcpy(buffer, grid.dark.data(), grid.dark.size());
        return KESTRIN_OK;
    });
}

kestrin_status kestrin_symbol_png(const kestrin_symbol* symbol, const kestrin_picture_options* options,
                                  unsigned char** png, size_t* length, kestrin_error** error) {
    return guarded(error, [&] {
        require(png, "png");
        *png = nullptr;
        // A local void pointer receives the buffer because an unsigned char** may not be used as a
        // void**. If picture throws, the assignment after it is skipped and *png stays NULL.
        void* out = nullptr;
        const kestrin_status s = picture(kestrin::cli::Format::Png, symbol, options, &out, length);
        *png = static_cast<unsigned char*>(out);
        return s;
    });
}

kestrin_status kestrin_symbol_svg(const kestrin_symbol* symbol, const kestrin_picture_options* options, char** svg,
                                  size_t* length, kestrin_error** error) {
    return guarded(error, [&] {
        require(svg, "svg");
        *svg = nullptr;
        // Goes the same way as the PNG call; the NUL behind the bytes lets the result be used as a
        // C string.
        void* out = nullptr;
        const kestrin_status s = picture(kestrin::cli::Format::Svg, symbol, options, &out, length);
        *svg = static_cast<char*>(out);
        return s;
    });
}

// Buffers have to come back through here, since a program linked to a different C runtime could
// not release them with its own free.
void kestrin_free(void* buffer) { std::free(buffer); }

kestrin_status kestrin_error_status(const kestrin_error* error) {
    return error == nullptr ? KESTRIN_OK : error->status;
}

const char* kestrin_error_message(const kestrin_error* error) {
    return error == nullptr ? "" : error->message.c_str();
}

// The shared out-of-memory object was not made with new and must not be deleted. Callers need not
// tell it apart, and NULL is harmless too.
void kestrin_error_free(kestrin_error* error) {
    if (error != &outOfMemoryError) delete error;
}

// Returns string literals, which the caller must not free. The argument may be any integer from C,
// so an unknown value gets a text as well.
const char* kestrin_status_name(kestrin_status status) {
    switch (status) {
        case KESTRIN_OK: return "ok";
        case KESTRIN_ERROR_INVALID_ARGUMENT: return "invalid argument";
        case KESTRIN_ERROR_MESSAGE_TOO_LONG: return "message too long";
        case KESTRIN_ERROR_EMPTY_MESSAGE: return "empty message";
        case KESTRIN_ERROR_OVERFLOW: return "overflow";
        case KESTRIN_ERROR_TYPE_MISMATCH: return "type mismatch";
        case KESTRIN_ERROR_SUBSCRIPT: return "subscript";
        case KESTRIN_ERROR_IO: return "i/o";
        case KESTRIN_ERROR_OUT_OF_MEMORY: return "out of memory";
        case KESTRIN_ERROR_INTERNAL: return "internal";
    }
    return "unknown status";
}

}  // extern "C"
